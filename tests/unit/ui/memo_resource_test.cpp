// Derived values and keyed reads: a memo computes once per change of what it
// read, whoever reads it; a resource's value always belongs to its key, and
// an answer for a key no longer wanted never lands.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"
#include "ui/engine/memo.h"
#include "ui/engine/resource.h"

namespace tessarin::ui {
namespace {

TEST(Memo, ComputesOncePerChangeAndFollowsOnlyWhatItLastRead) {
    Signal<bool> use_a(true);
    Signal<int> a(1);
    Signal<int> b(10);
    int computed = 0;
    // What the function reads is recorded anew on each computation. While use_a is true it reads
    // use_a and a but not b, so a change of b would not mark it.
    Memo<int> doubled([&] {
        ++computed;
        return 2 * (use_a.get() ? a.get() : b.get());
    });
    Memo<std::string> text([&] { return std::to_string(doubled.get()); });

    EXPECT_EQ(computed, 0) << "nothing is computed before it is read";
    EXPECT_EQ(text.peek(), "2");
    EXPECT_EQ(doubled.peek(), 2);
    // Reading `text` computed `doubled` on the way, and the peek at `doubled` found that result
    // still current: two reads, one computation.
    EXPECT_EQ(computed, 1);

    a.set(3);
    EXPECT_EQ(computed, 1) << "a change only marks it";
    EXPECT_EQ(text.peek(), "6") << "a memo of a memo follows it";
    EXPECT_EQ(computed, 1 + 1);

    use_a.set(false);
    EXPECT_EQ(text.peek(), "20");
    a.set(4);  // no longer read
    EXPECT_EQ(text.peek(), "20");
    // The computations were for a = 1, for a = 3 and for the switch to b, which gave 2 * 10 = 20.
    // Setting a to 4 added none.
    EXPECT_EQ(computed, 3);
    b.set(11);
    EXPECT_EQ(doubled.peek(), 22);
}

struct CountProps {
    Memo<int> total;
    // Points at a counter in the test, so that the const render() can count and the test can read
    // the count.
    int* renders;
    bool operator==(const CountProps&) const = default;
};

class Count : public Component<CountProps> {
public:
    Node render() const override {
        ++*props().renders;
        return span(std::to_string(props().total.get()));
    }
};

TEST(Memo, AReaderRendersAgainWhenWhatTheMemoReadChanges) {
    Signal<std::vector<int>> rows(std::vector<int>{1, 2});
    // The signal is captured by copy, and the copy shares its state with `rows`: the update made
    // through `rows` below reaches this function.
    Memo<int> total([rows] {
        int sum = 0;
        for (int r : rows.get()) sum += r;
        return sum;
    });
    int renders = 0;
    TestHost host;
    host.mount<Count>({total, &renders});
    EXPECT_EQ(host.html(), "<span>3</span>");

    rows.update([](auto& r) { r.push_back(4); });
    host.settle();
    EXPECT_EQ(host.html(), "<span>7</span>");
    // One render for the mount, with 1 + 2 = 3, and one for the change, with 3 + 4 = 7.
    EXPECT_EQ(renders, 2);
}

// A read that answers when the test says so.
struct Reads {
    // One read that was asked for. Entries stay in `pending` after their answer, so an index is
    // the order in which the reads started and the size counts all reads so far.
    struct Pending {
        std::string key;
        std::function<void(std::expected<std::string, std::string>)> answer;
    };
    std::vector<Pending> pending;
    CallbackAwaiter<std::expected<std::string, std::string>> read(const std::string& key) {
        return await_callback<std::expected<std::string, std::string>>(
            [this, key](std::function<void(std::expected<std::string, std::string>)> done) {
                // Starting a read only stores its callback. The awaiting task stays suspended
                // until the test calls `answer`, which may be after the read was cancelled.
                pending.push_back({key, std::move(done)});
            });
    }
};

struct ViewProps {
    std::string key;
    Reads* reads;
    Resource<std::string>* out;
    bool operator==(const ViewProps&) const = default;
};

class View : public Component<ViewProps> {
public:
    // Member initialisers run before this body, so `text_` exists already, and the props can be
    // read here too. The handle is copied out so that the test can reload and inspect the resource
    // from outside the component.
    View() { *props().out = text_; }
    Node render() const override {
        const LoadStatus& status = text_.status();
        // Says "Loading..." only when there is no value to show. During a reload the earlier value
        // is still there and stays visible, and with an empty key nothing is loading, so the
        // paragraph comes out empty.
        if (status.loading && !text_.value()) return p("Loading...");
        std::string shown = text_.value().value_or("");
        if (status.error) shown += " (" + *status.error + ")";
        return p(shown);
    }

private:
    // An empty key: nothing to read.
    Resource<std::string> text_ = use_resource(
        [this]() -> std::optional<std::string> {
            if (props().key.empty()) return std::nullopt;
            return props().key;
        },
        [this](const std::string& key) -> Task<std::expected<std::string, std::string>> {
            co_return co_await props().reads->read(key);
        });
};

// Hands the view the folder that the test picks.
struct PickerProps {
    Signal<std::string> key;
    Reads* reads;
    Resource<std::string>* out;
    bool operator==(const PickerProps&) const = default;
};

// The key is a signal here and a plain string in View: key.set() in a test makes this component
// render again and pass the new string down as props.
class Picker : public Component<PickerProps> {
public:
    Node render() const override {
        return component<View>({props().key.get(), props().reads, props().out});
    }
};

// A view of the inbox, mounted and settled: its first read waits for an answer.
class Resource : public ::testing::Test {
protected:
    void SetUp() override {
        host.mount<Picker>({key, &reads, &text});
        host.settle();
    }

    Reads reads;
    // Qualified with the namespace because the fixture's own name hides the template inside this
    // class. It refers to nothing until View's constructor assigns it during the mount.
    ui::Resource<std::string> text{nullptr};
    Signal<std::string> key{"inbox"};
    // Declared last and so destroyed first: its components hold pointers to `reads` and `text`,
    // which have to outlive them.
    TestHost host;
};

TEST_F(Resource, ANewKeyDropsTheOldValueAndTheAnswerForTheOldKeyNeverLands) {
    ASSERT_EQ(reads.pending.size(), 1u);
    EXPECT_EQ(host.root().pending_server_fetches(), 1u) << "the string host waits for it";
    reads.pending[0].answer("12 mails");
    host.settle();
    EXPECT_EQ(host.html(), "<p>12 mails</p>");
    EXPECT_TRUE(text.peek_status().ok());
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);

    key.set("sent");
    host.settle();
    EXPECT_EQ(host.html(), "<p>Loading...</p>") << "the inbox's value is not the sent folder's";
    key.set("drafts");
    host.settle();
    // One read each for inbox, sent and drafts. The change to drafts did not wait for the answer
    // about sent.
    ASSERT_EQ(reads.pending.size(), 3u);
    reads.pending[1].answer("sent mails");  // cancelled: must not land
    host.settle();
    EXPECT_EQ(host.html(), "<p>Loading...</p>");
    reads.pending[2].answer("2 drafts");
    host.settle();
    EXPECT_EQ(host.html(), "<p>2 drafts</p>");
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);
}

TEST_F(Resource, AFailureIsKeptAsTextAndAReloadKeepsWhatIsShownUntilItsAnswer) {
    reads.pending[0].answer("12 mails");
    host.settle();

    text.reload();
    host.settle();
    EXPECT_EQ(host.html(), "<p>12 mails</p>") << "the value stays while reading again";
    EXPECT_TRUE(text.peek_status().loading);
    reads.pending[1].answer(std::unexpected("locked"));
    host.settle();
    // A failed reload keeps the old value and sets the error beside it; View appends the error in
    // brackets.
    EXPECT_EQ(host.html(), "<p>12 mails (locked)</p>");

    text.reload();
    host.settle();
    EXPECT_EQ(text.peek_status().error, "locked") << "the failure stays on show until the answer";
    reads.pending[2].answer("13 mails");
    host.settle();
    EXPECT_EQ(host.html(), "<p>13 mails</p>");

    text.update([](std::string& v) { v += "!"; });
    host.settle();
    EXPECT_EQ(host.html(), "<p>13 mails!</p>");
}

TEST_F(Resource, NothingToReadIsNeitherLoadingNorFailedAndDropsTheReadInFlight) {
    // The read for the inbox, started by the mount, is still unanswered when the key turns empty.
    key.set("");
    host.settle();
    reads.pending[0].answer("12 mails");  // asked for the inbox: must not land
    host.settle();
    EXPECT_EQ(host.html(), "<p></p>");
    EXPECT_TRUE(text.peek_status().ok());
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);
    text.reload();
    host.settle();
    EXPECT_EQ(reads.pending.size(), 1u) << "nothing to read again either";

    key.set("sent");
    host.settle();
    ASSERT_EQ(reads.pending.size(), 2u);
    EXPECT_EQ(host.html(), "<p>Loading...</p>");
}

TEST_F(Resource, FailuresCountUntilAnAnswerAndTakeEndsThemAndTheReadInFlight) {
    for (std::uint32_t n = 1; n <= 2; ++n) {
        // The last entry is the read in flight: the mount's in the first round, the first retry's
        // in the second. Two rounds therefore leave three entries, the third one unanswered.
        reads.pending.back().answer(std::unexpected("locked"));
        host.settle();
        EXPECT_EQ(text.failures(), n);
        // retry() only returns a function, in the form a click handler needs; the second pair of
        // parentheses calls it and starts the read.
        text.retry()();
        host.settle();
        EXPECT_TRUE(text.peek_status().loading);
        EXPECT_EQ(text.peek_status().error, "locked") << "on show while the try runs";
    }
    ASSERT_EQ(reads.pending.size(), 3u);
    // Puts in a value that came from elsewhere, without a read. It ends the read in flight and
    // clears both the error and the count of failures.
    text.take("from the sidebar");
    host.settle();
    EXPECT_EQ(host.html(), "<p>from the sidebar</p>");
    EXPECT_TRUE(text.peek_status().ok());
    EXPECT_EQ(text.failures(), 0u);
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);
    reads.pending[2].answer("older");  // cancelled by the take
    host.settle();
    EXPECT_EQ(host.html(), "<p>from the sidebar</p>");

    // A new key starts counting afresh.
    text.retry()();
    host.settle();
    // Entries 0 to 2 came from the mount and the two retries, and take() added none, so this retry
    // is entry 3.
    reads.pending[3].answer(std::unexpected("locked"));
    host.settle();
    EXPECT_EQ(text.failures(), 1u);
    key.set("sent");
    host.settle();
    EXPECT_EQ(text.failures(), 0u);
}

TEST_F(Resource, UnmountingWithAReadInFlightLeavesNothingBehind) {
    host.unmount();
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);
    // The stored callback outlives the component that asked. Calling it now must leave the handle,
    // which the test still holds, without a value.
    reads.pending[0].answer("late");
    host.settle();
    EXPECT_FALSE(text.peek_value().has_value());
    text.reload();  // its component is gone: nothing starts
    host.settle();
    EXPECT_EQ(reads.pending.size(), 1u);
}

}  // namespace
}  // namespace tessarin::ui
