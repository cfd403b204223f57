// The reading pane: from the answer of get_email to the message in the
// page's tree (decoding, cleaning, render, diff and the page's operations),
// for a plain message and a 200 KB HTML newsletter. A local server answers
// at once. The CPU column is the interface thread's own work after the
// answer; the wall time adds the loopback round trip and the test host's
// polling.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "components/reader/email_view.h"
#include "components/reader/html_clean.h"
#include "models/attachment.h"
#include "models/json_reader.h"
#include "server_fns/server_url.h"
#include "support/ui/test_host.h"
#include "text/base64.h"
#include "ui/engine/html.h"

namespace {

using namespace tessarin;

std::string newsletter(std::size_t bytes) {
    std::string html =
        "<html><head><style>.c{color:#333;font:14px sans-serif} td{padding:4px}</style></head>"
        "<body><table width=\"600\" cellpadding=\"0\">";
    for (int i = 0; html.size() < bytes; ++i) {
        html += "<tr><td class=\"c\" style=\"border-bottom:1px solid #eee\"><h2>Story " +
                std::to_string(i) +
                "</h2><p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do "
                "<i>eiusmod</i> tempor incididunt ut labore et dolore magna aliqua.</p>"
                "<img src=\"https://cdn.example/img" +
                std::to_string(i) +
                ".png\" width=\"560\" alt=\"\"><p><a href=\"https://example.com/s/" +
                std::to_string(i) + "\" onclick=\"track()\">Read more</a></p></td></tr>";
    }
    html += "</table></body></html>";
    return html;
}

nlohmann::json email(std::int64_t id, const std::string& subject, bool html) {
    nlohmann::json addr = {{"name", "Dana"}, {"address", "dana@x.example"}};
    return {{"id", id},
            {"folder_id", 1},
            {"uid", 1},
            {"message_id", nullptr},
            {"in_reply_to", nullptr},
            {"from", addr},
            {"to", nlohmann::json::array({addr})},
            {"cc", nlohmann::json::array()},
            {"bcc", nlohmann::json::array()},
            {"subject", subject},
            {"body_text", html ? nlohmann::json(nullptr) : nlohmann::json("Hello\nplain text")},
            {"body_html", html ? nlohmann::json(newsletter(200 * 1024)) : nlohmann::json(nullptr)},
            {"date", "2026-12-01T09:00:00+00:00"},
            {"is_read", true},
            {"is_flagged", false},
            {"is_draft", false},
            {"has_attachments", false}};
}

struct Backend {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    nlohmann::json plain = email(1, "Plain", false);
    nlohmann::json html = email(2, "Newsletter", true);

    Backend() {
        server.Post(
            R"(/api/get_email\d+)", [this](const httplib::Request& req, httplib::Response& res) {
                auto id = nlohmann::json::parse(req.body)["email_id"].get<std::int64_t>();
                nlohmann::json answer = id % 2 != 0 ? plain : html;
                answer["id"] = id;
                answer["subject"] = answer["subject"].get<std::string>() + " " + std::to_string(id);
                res.set_content(answer.dump(), "application/json");
            });
        server.Post(R"(/api/list_attachments\d+)",
                    [](const httplib::Request&, httplib::Response& res) {
                        res.set_content("[]", "application/json");
                    });
        // A kept-alive connection holds a server thread; with a few of them
        // open, new requests would wait for one to time out.
        server.set_keep_alive_max_count(1);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        server_fns::set_server_url("http://127.0.0.1:" + std::to_string(port));
    }
    ~Backend() {
        server.stop();
        thread.join();
    }
};

Backend& backend() {
    static Backend b;
    return b;
}

// Hands the panel the id that the benchmark selects, as the folder view does.
// One per host: a signal belongs to the interface of the host it was read in.
ui::Signal<std::int64_t>* current_selection = nullptr;
ui::Signal<std::int64_t>& selected() { return *current_selection; }

class Pane : public ui::Component<> {
public:
    ui::Node render() const override {
        return ui::component<components::EmailViewPanel>(
            {.account_id = "a", .email_id = selected().get(), .on_close = on_close_});
    }

private:
    ui::Callback<> on_close_ = [] {};
};

void select_and_paint(benchmark::State& state, bool html) {
    backend();
    ui::TestHost host;
    ui::Signal<std::int64_t> selection{0};
    current_selection = &selection;
    host.mount<Pane>();
    auto shows = [&](const std::string& subject) {
        return host.settle_until([&] {
            auto* h1 = host.query("h1");
            return h1 != nullptr && !h1->children().empty() &&
                   h1->children().front()->text() == subject;
        });
    };
    std::int64_t id = html ? 0 : 1;
    for (auto _ : state) {
        id += 2;
        selected().set(id);
        if (!shows(fmt::format("{} {}", html ? "Newsletter" : "Plain", id))) {
            state.SkipWithError("the message did not arrive");
            break;
        }
        state.PauseTiming();
        // Another message in between, as when the user moves along the list.
        const std::int64_t other = -(id | 1);
        selected().set(other);
        shows(fmt::format("Plain {}", other));
        state.ResumeTiming();
    }
}

void PlainMessage(benchmark::State& state) { select_and_paint(state, false); }
void HtmlNewsletter200KB(benchmark::State& state) { select_and_paint(state, true); }
BENCHMARK(PlainMessage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(HtmlNewsletter200KB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void CleanNewsletter200KB(benchmark::State& state) {
    std::string html = newsletter(200 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(components::clean_email_html(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(CleanNewsletter200KB)->Unit(benchmark::kMillisecond);

// The work of a 25 MB attachment download that runs in the background, off
// the interface thread: reading the answer, then decoding its Base64.
void DownloadReadAnswer25MB(benchmark::State& state) {
    std::string content((25u << 20) / 3 * 4, 'A');
    std::string answer = "[\"" + content + "\",\"big.bin\",\"application/octet-stream\"]";
    for (auto _ : state)
        benchmark::DoNotOptimize(models::read_json<models::AttachmentData>(answer));
}
BENCHMARK(DownloadReadAnswer25MB)->Unit(benchmark::kMillisecond);

void DownloadDecode25MB(benchmark::State& state) {
    std::string content((25u << 20) / 3 * 4, 'A');
    for (auto _ : state) benchmark::DoNotOptimize(text::base64_decode_lenient(content));
}
BENCHMARK(DownloadDecode25MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
