// Cleaning a message's HTML: a newsletter (one table) and a body of
// paragraphs of 1, 10 and 50 MB (and both at 10 MB parsed whole), and hostile
// nesting of 20,000 to 1,000,000 levels. Time and memory should both grow
// linearly with the input. Run one case per process to read its memory:
//   build/bench/html_clean_bench --benchmark_filter='Nested/kind/levels/0/1000000'
// The max_rss_mb counter is the process's peak resident size so far.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "components/reader/html_clean.h"

namespace {

using tessarin::components::clean_email_html;

std::string newsletter(std::size_t bytes) {
    std::string html =
        "<html><head><style>.c{color:#333;font:14px sans-serif} td{padding:4px}</style></head>"
        "<body><table width=\"600\" cellpadding=\"0\">";
    html.reserve(bytes + 1024);
    for (int i = 0; html.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        html += "<tr><td class=\"c\" style=\"border-bottom:1px solid #eee\"><h2>Story " + n +
                "</h2><p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do "
                "<i>eiusmod</i> tempor incididunt ut labore et dolore magna aliqua.</p>"
                "<img src=\"https://cdn.example/img" +
                n + ".png\" width=\"560\" alt=\"\"><p><a href=\"https://example.com/s/" + n +
                "\" onclick=\"track()\">Read more</a><!-- " + n + " --></p></td></tr>";
    }
    html += "</table></body></html>";
    return html;
}

double max_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, std::size_t in, std::size_t out, std::size_t pieces) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in));
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["input_mb"] = static_cast<double>(in) / 1e6;
    state.counters["output_mb"] = static_cast<double>(out) / 1e6;
    state.counters["max_rss_mb"] = max_rss_mb();
}

void clean_repeatedly(benchmark::State& state, const std::string& html) {
    std::size_t out = 0;
    std::size_t pieces = 0;
    for (auto _ : state) {
        std::string cleaned = clean_email_html(html, &pieces);
        out = cleaned.size();
        benchmark::DoNotOptimize(cleaned);
    }
    report(state, html.size(), out, pieces);
}

void BM_Newsletter(benchmark::State& state) {
    const std::string html = newsletter(static_cast<std::size_t>(state.range(0)) << 20);
    clean_repeatedly(state, html);
}
BENCHMARK(BM_Newsletter)
    ->Name("Newsletter/MB")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

// Paragraphs straight in the body: the cleaner parses such a body in pieces.
void BM_Paragraphs(benchmark::State& state) {
    std::string html = "<!DOCTYPE html><html><head><style>p{margin:0 0 1em}</style></head><body>";
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    html.reserve(bytes + 1024);
    for (int i = 0; html.size() < bytes; ++i) {
        html += "<p class=\"c\">Paragraph " + std::to_string(i) +
                ": lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, <a "
                "href=\"https://example.com/\">a link</a> and <i>more</i> text.</p>\n";
    }
    clean_repeatedly(state, html);
}
BENCHMARK(BM_Paragraphs)
    ->Name("Paragraphs/MB")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

// The same bodies parsed in one piece: what the pieces save.
void BM_Whole(benchmark::State& state) {
    std::string html;
    if (state.range(0) == 0) {
        html = newsletter(std::size_t{10} << 20);
    } else {
        html = "<!DOCTYPE html><body>";
        for (int i = 0; html.size() < (std::size_t{10} << 20); ++i) {
            html += "<p class=\"c\">Paragraph " + std::to_string(i) +
                    ": lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, <a "
                    "href=\"https://example.com/\">a link</a> and <i>more</i> text.</p>\n";
        }
    }
    state.SetLabel(state.range(0) == 0 ? "newsletter 10 MB" : "paragraphs 10 MB");
    std::size_t out = 0;
    for (auto _ : state) {
        std::string cleaned = tessarin::components::clean_email_html_whole(html);
        out = cleaned.size();
        benchmark::DoNotOptimize(cleaned);
    }
    report(state, html.size(), out, 1);
}
BENCHMARK(BM_Whole)->Name("Whole/kind")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Kinds of nesting: 0 <div>, 1 unclosed <span>, 2 <table><tr><td>, 3 <ul><li>.
void BM_Nested(benchmark::State& state) {
    constexpr const char* kOpen[] = {"<div>", "<span>", "<table><tr><td>", "<ul><li>"};
    const std::string open = kOpen[state.range(0)];
    std::string html;
    html.reserve(open.size() * static_cast<std::size_t>(state.range(1)) + 16);
    for (std::int64_t i = 0; i < state.range(1); ++i) html += open;
    html += "deep text";
    state.SetLabel(open);
    clean_repeatedly(state, html);
}
BENCHMARK(BM_Nested)
    ->Name("Nested/kind/levels")
    ->ArgsProduct({{0, 1, 2, 3}, {20'000, 100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
