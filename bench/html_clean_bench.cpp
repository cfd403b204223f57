// Cleaning a message's HTML: a newsletter of 1, 10 and 50 MB, and hostile
// nesting of 20,000 to 1,000,000 levels. Time and memory should both grow
// linearly with the input. Run one case per process to read its memory:
//   build/html_clean_bench --benchmark_filter='Nested/div/1000000'
// The max_rss_mb counter is the process's peak resident size so far.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "components/html_clean.h"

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

void report(benchmark::State& state, std::size_t in, std::size_t out) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in));
    state.counters["input_mb"] = static_cast<double>(in) / 1e6;
    state.counters["output_mb"] = static_cast<double>(out) / 1e6;
    state.counters["max_rss_mb"] = max_rss_mb();
}

void BM_Newsletter(benchmark::State& state) {
    const std::string html = newsletter(static_cast<std::size_t>(state.range(0)) << 20);
    std::size_t out = 0;
    for (auto _ : state) {
        std::string cleaned = clean_email_html(html);
        out = cleaned.size();
        benchmark::DoNotOptimize(cleaned);
    }
    report(state, html.size(), out);
}
BENCHMARK(BM_Newsletter)
    ->Name("Newsletter/MB")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

template <const char* Open>
void BM_Nested(benchmark::State& state) {
    std::string html;
    const std::string open = Open;
    html.reserve(open.size() * static_cast<std::size_t>(state.range(0)) + 16);
    for (std::int64_t i = 0; i < state.range(0); ++i) html += open;
    html += "deep text";
    std::size_t out = 0;
    for (auto _ : state) {
        std::string cleaned = clean_email_html(html);
        out = cleaned.size();
        benchmark::DoNotOptimize(cleaned);
    }
    report(state, html.size(), out);
}

constexpr char kDiv[] = "<div>";
constexpr char kSpan[] = "<span>";
constexpr char kTable[] = "<table><tr><td>";
constexpr char kList[] = "<ul><li>";

BENCHMARK_TEMPLATE(BM_Nested, kDiv)
    ->Name("Nested/div")
    ->Arg(20'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Nested, kSpan)
    ->Name("Nested/span")
    ->Arg(20'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Nested, kTable)
    ->Name("Nested/table")
    ->Arg(20'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Nested, kList)
    ->Name("Nested/list")
    ->Arg(20'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
