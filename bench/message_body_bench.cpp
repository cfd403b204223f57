// Preparing a large message body off the interface thread: cleaning it and
// cutting it into the pieces the message view adds a few at a time, for 1 MB
// and 10 MB of HTML paragraphs, one 10 MB text node and 10 MB of plain text.

#include <benchmark/benchmark.h>

#include <string>

#include "components/reader/message_body.h"

namespace {

using namespace tessarin;

std::string paragraphs(std::size_t bytes) {
    std::string html;
    for (int i = 0; html.size() < bytes; ++i) {
        html += "<p>Paragraph " + std::to_string(i) +
                " of a long message, with <b>some</b> words.</p>\n";
    }
    return html;
}

std::string one_text_node(std::size_t bytes) {
    std::string html = "<p>";
    while (html.size() < bytes) html += "word ";
    return html + "</p>";
}

std::string plain(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "A line of plain text in a long message.\n";
    return text;
}

void plan_html(benchmark::State& state, std::string html) {
    for (auto _ : state) {
        auto plan = components::plan_body(html, std::nullopt);
        benchmark::DoNotOptimize(plan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void plan_text(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        auto plan = components::plan_body(std::nullopt, text);
        benchmark::DoNotOptimize(plan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr std::size_t kMB = 1024 * 1024;

BENCHMARK_CAPTURE(plan_html, paragraphs_1MB, paragraphs(kMB))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plan_html, paragraphs_10MB, paragraphs(10 * kMB))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plan_html, one_text_node_10MB, one_text_node(10 * kMB))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plan_text, plain_10MB, plain(10 * kMB))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
