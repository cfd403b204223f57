// Decoding a list answer of 10,000 message-list rows, as list_all_emails
// returns for a large folder, and an error answer whose data is one object
// of 100,000 keys (1.2 MB), which a hostile back end can send to any call.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "models/email.h"
#include "models/error_reply.h"
#include "models/json_reader.h"
#include "models/json_writer.h"

namespace {

// Both benchmarks build their JSON text once, outside the timed loop, then decode the same text on
// every pass and compare the number of decoded entries with the number written. Throughput is
// reported from the length of that text. The rows vary by the remainder of their index, so
// optional names, flags and repeated addresses all occur in a fixed, repeatable pattern.
std::string summaries_json(int rows) {
    using tessarin::models::ObjectWriter;
    std::string out = "[";
    for (int k = 0; k < rows; ++k) {
        if (k) out += ',';
        std::string from;
        // Writes the sender into its own string, which is spliced into the row below. Every fifth
        // row, from row 0, passes an empty optional as the name, and the addresses repeat after 97
        // rows.
        ObjectWriter(from)
            .field("name", k % 5 == 0 ? std::optional<std::string>()
                                      : "Sender \u00c9mile " + std::to_string(k))
            .field("address", "sender" + std::to_string(k % 97) + "@northwind.example")
            .end();
        out += R"({"id":)" + std::to_string(100000 + k) + R"(,"uid":)" + std::to_string(k + 1) +
               R"(,"from":)" + from +
               R"(,"to":[{"name":"Alex Morgan","address":"alex.morgan@northwind.example"},)"
               R"({"name":null,"address":"team@northwind.example"}],"subject":)";
        // The subject contains quotation marks, so it goes through the JSON writer, not plain
        // concatenation, which would end the string early.
        tessarin::models::write_json(
            out, "Re: quarterly \"numbers\" and plans, part " + std::to_string(k));
        // The minute runs from 10 to 59 and so always has two digits: row 49 gives 59 and row 50
        // gives 10 again.
        out += R"(,"date":"2026-01-15T10:)" + std::to_string(10 + k % 50) +
               R"(:00+00:00","is_read":)" + (k % 3 ? "true" : "false") + R"(,"is_flagged":)" +
               (k % 7 ? "false" : "true") + R"(,"has_attachments":false})";
    }
    out += "]";
    return out;
}

void BM_DecodeEmailSummaries(benchmark::State& state) {
    const std::string json = summaries_json(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto rows = tessarin::models::read_json<std::vector<tessarin::models::EmailSummary>>(json);
        if (!rows || rows->size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("decoding failed");
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DecodeEmailSummaries)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_DecodeErrorDataOfManyKeys(benchmark::State& state) {
    const auto keys = static_cast<std::size_t>(state.range(0));
    std::string json = R"({"message":"m","code":500,"data":{)";
    for (std::size_t k = 0; k < keys; ++k) {
        if (k) json += ',';
        // Key 12 becomes "key12":12. No key repeats, so the decoded object must have exactly as
        // many entries as were written.
        json += "\"key" + std::to_string(k) + "\":" + std::to_string(k);
    }
    json += "}}";
    for (auto _ : state) {
        auto reply = tessarin::models::read_json<tessarin::models::ErrorReply>(json);
        if (!reply || !reply->data || reply->data->size() != keys) {
            state.SkipWithError("decoding failed");
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
// Two sizes, one five times the other, show how the time grows: linear decoding takes about five
// times as long for the larger.
BENCHMARK(BM_DecodeErrorDataOfManyKeys)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
