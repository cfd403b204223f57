// Signals that scale: equal writes, forced writes, observer churn.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

struct Counts {
    std::map<std::string, int> renders;
};

struct ReaderProps {
    std::string name;
    Signal<std::string> text;
    Counts* counts;
    bool operator==(const ReaderProps&) const = default;
};

class Reader : public Component<ReaderProps> {
public:
    Node render() const override {
        ++props().counts->renders[props().name];
        // Reading the signal in render is what subscribes the reader.
        return span(props().text.get());
    }
};

TEST(Signal, AnEqualWriteWakesNobodyAndForcedWritesDo) {
    Signal<std::string> text{"same"};
    Counts counts;
    TestHost host;
    host.mount<Reader>({"r", text, &counts});
    // The mount itself counts as one render, and the numbers below build on it: 1 after the equal
    // write, then 2, 3, 4 and 5.
    ASSERT_EQ(counts.renders["r"], 1);

    text.set("same");
    host.settle();
    EXPECT_EQ(counts.renders["r"], 1);
    EXPECT_FALSE(host.root().flush_scheduled());

    // Writes the value already there, yet still wakes the reader, unlike set() above. notify()
    // does the same without writing a value.
    text.set_force("same");
    host.settle();
    EXPECT_EQ(counts.renders["r"], 2);
    text.notify();
    host.settle();
    EXPECT_EQ(counts.renders["r"], 3);
    text.update([](std::string&) {});  // changes in place: always wakes
    host.settle();
    EXPECT_EQ(counts.renders["r"], 4);
    text.set("other");
    host.settle();
    EXPECT_EQ(counts.renders["r"], 5);
    EXPECT_EQ(host.query("span")->text(), "other");
}

struct ManyProps {
    Signal<std::vector<std::string>> names;
    Signal<std::string> text;
    Counts* counts;
    bool operator==(const ManyProps&) const = default;
};

class Many : public Component<ManyProps> {
public:
    Node render() const override {
        std::vector<Node> rows;
        // Subscribes this component to the list of names only. The text signal is passed on
        // unread, so writing it wakes the readers and not their parent.
        for (const auto& n : props().names.get()) {
            // Keyed by name, so a reader that stays keeps its component and its subscription when
            // its neighbours go.
            rows.push_back(component<Reader>({n, props().text, props().counts}).keyed(n));
        }
        return div(std::move(rows));
    }
};

// Readers leave a signal's list in any order (each removal moves the last
// subscriber into the gap); every reader that stays is still told.
TEST(Signal, ReadersThatLeaveInAnyOrderLeaveTheOthersSubscribed) {
    std::vector<std::string> all;
    for (int i = 0; i < 40; ++i) all.push_back("r" + std::to_string(i));
    Signal<std::vector<std::string>> names{all};
    Signal<std::string> text{"a"};
    Counts counts;
    TestHost host;
    host.mount<Many>({names, text, &counts});

    std::vector<std::string> kept;
    for (int i = 0; i < 40; ++i) {
        // Leaves out 15 of the 40 steps: 0, 39 and the thirteen with remainder 1. As 7 and 40
        // share no factor, the other 25 steps pick different names in scattered order, such as r14
        // for 2 and r21 for 3.
        if (i % 3 == 1 || i == 0 || i == 39) continue;
        kept.push_back(all[static_cast<std::size_t>((i * 7) % 40)]);
    }
    // Text order puts r10 before r2, so the readers that stay also change places.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    names.set(kept);
    host.settle();
    // Forgets the renders of the mount and of the shorter list, so that only the text change is
    // counted.
    counts.renders.clear();

    text.set("b");
    host.settle();
    // Compared before the loop below, because operator[] would add an entry for a name that is
    // missing. An extra entry here would mean that a removed reader was still being told.
    EXPECT_EQ(counts.renders.size(), kept.size());
    for (const auto& n : kept) EXPECT_EQ(counts.renders[n], 1) << n;
    for (MemNode* s : host.query_all("span")) EXPECT_EQ(s->text(), "b");
}

}  // namespace
}  // namespace tessarin::ui
