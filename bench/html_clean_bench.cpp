// Cleaning a message's HTML: a newsletter (one table) and a body of
// paragraphs of 1, 10 and 50 MB (and both at 10 MB parsed whole), hostile
// nesting of 20,000 to 1,000,000 levels, and 1 MB of each hostile shape
// beside 1 MB of paragraphs (its s_per_MB counter is the time per MB). Time
// and memory should both grow linearly with the input. Run one case per
// process to read its memory:
//   build/bench/html_clean_bench --benchmark_filter='Nested/kind/levels/0/1000000'
// The max_rss_mb counter is the process's peak resident size so far.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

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

// 1 MB of each shape, repeated after its opening: elements that close only
// their own kind, tags with many attributes, formatting reopened in every
// paragraph. The first is an ordinary body to compare with.
struct Shape {
    const char* name;
    std::string open, unit;
    bool numbered = false;  // each unit followed by its number and `after`
    std::string after, close;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"paragraphs", "", "<p>Paragraph of text, with <b>bold</b> words.</p>\n"},
        {"<dd><li>", "", "<dd><li>"},
        {"<li>a<dt>b", "", "<li>a<dt>b"},
        {"<optgroup></x>", "", "<optgroup></x>"},
        {"<math> <title></x>", "<math>", "<title></x>"},
        {"<svg><font>", "", "<svg><font>"},
        {"attributes of one tag", "<div", " a", true, "", ">"},
        {"attributes of an end tag", "<p>x</p", " a", true, "", ">"},
        {"attributes of a tag the message ends in", "<p>x</p><div", " a", true},
        {"attributes of <body>", "", "<body a", true, ">"},
        {"font with a 20 KB style reopened",
         "<p><font style=\"" + std::string(20'000, 'a') + "\">x", "<p>x"},
        {"font reopened", "<p><font face=\"Arial\" color=\"#1F497D\" size=\"2\">x", "<p>x"},
        {"<p><i>", "", "<p><i>"},
        {"<template> <div><tr>", "<template>", "<div><tr>"},
        {"<p><frameset>", "", "<p><frameset>"},
    };
    return all;
}

void BM_Shape(benchmark::State& state) {
    const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
    std::string html = shape.open;
    html.reserve((std::size_t{1} << 20) + 64);
    for (int i = 0; html.size() < (std::size_t{1} << 20); ++i) {
        html += shape.unit;
        if (shape.numbered) html += std::to_string(i) + shape.after;
    }
    html += shape.close + "deep text";
    state.SetLabel(shape.name);
    clean_repeatedly(state, html);
    const double mb = static_cast<double>(html.size()) / 1e6;
    state.counters["s_per_MB"] =
        benchmark::Counter(mb * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Shape)
    ->Name("Shape/1MB")
    ->DenseRange(0, static_cast<int>(shapes().size()) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
