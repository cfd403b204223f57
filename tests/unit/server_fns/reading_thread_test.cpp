#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "models/json_reader.h"
#include "server_fns/accounts.h"
#include "server_fns/call.h"
#include "unit/net/sync_await.h"
#include "unit/server_fns/shared_backend.h"

namespace tessarin::server_fns {
namespace {

// A result that notes which thread read it.
struct ReadBy {
    std::thread::id thread;
    std::size_t length = 0;
};

bool read_value(models::JsonReader& reader, ReadBy& out) {
    std::string text;
    if (!models::read_value(reader, text)) return false;
    out.thread = std::this_thread::get_id();
    out.length = text.size();
    return true;
}

template <Reading R>
ReadBy call_with_answer(std::size_t length) {
    auto& backend = testing::shared_backend();
    backend.reset();
    testing::FailSpec answer;
    answer.function = "list_accounts";
    answer.status = 200;
    answer.raw_body = "\"" + std::string(length, 'x') + "\"";
    backend.fail(answer);
    auto result = testing::sync_await(
        Call<ReadBy, R>(endpoint("list_accounts", accounts_module::kNumber), ""));
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return result.value_or(ReadBy{});
}

// No answer is read on the thread that awaits it (the interface thread in
// the window): small ones on the HTTP worker, large ones in the background,
// where they hold neither the interface nor the other transfers.
TEST(ReadingThread, AnswersAreReadOffTheAwaitingThreadAndLargeOnesOffTheHttpWorker) {
    const auto awaiting = std::this_thread::get_id();

    const ReadBy small = call_with_answer<Reading::by_size>(100);
    const ReadBy large = call_with_answer<Reading::by_size>(kReadOnWorker + 1);
    const ReadBy forced = call_with_answer<Reading::in_background>(100);

    EXPECT_EQ(small.length, 100u);
    EXPECT_EQ(large.length, kReadOnWorker + 1);
    EXPECT_NE(small.thread, awaiting);
    EXPECT_NE(large.thread, awaiting);
    EXPECT_NE(forced.thread, awaiting);
    EXPECT_NE(large.thread, small.thread);
    EXPECT_NE(forced.thread, small.thread);
}

// A large answer that does not read as the result fails the call the same
// way wherever it was read.
TEST(ReadingThread, ALargeAnswerThatDoesNotReadIsADeserializationError) {
    auto& backend = testing::shared_backend();
    backend.reset();
    testing::FailSpec answer;
    answer.function = "list_accounts";
    answer.status = 200;
    answer.raw_body = "[" + std::string(kReadOnWorker * 2, ' ') + "7]";
    backend.fail(answer);
    auto result = testing::sync_await(list_accounts());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().text().starts_with("error deserializing server function results: "))
        << result.error().text();
}

}  // namespace
}  // namespace tessarin::server_fns
