/*
 * Drives small components through a TestHost and checks how scripts and element queries leave a
 * component and how their answers come back. The host collects them, and the test answers the ones
 * that are awaited by their id, which resumes the waiting task. That task then writes a signal or
 * sends another script, so the outcome shows in the rendered text or in the host's script list.
 * The script strings are only recorded and compared, so text that is not JavaScript will do.
 */
#include "ui/engine/script.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

class Rows : public Component<> {
public:
    Node render() const override {
        std::vector<Node> rows;
        for (int i = 0; i < count.get(); ++i) rows.push_back(div({data("row", std::to_string(i))}));
        return div({on_click([this] {
                       // The handler writes the signal before it sends the script, yet the new row
                       // does not exist at that point: it appears only when render runs again. The
                       // script therefore has to be held until the patch is out.
                       count.set(count.peek() + 1);
                       run_script("scroll to the new row");
                   })},
                   std::move(rows));
    }
    Signal<int> count{1};
};

TEST(Scripts, AScriptRunsAfterThePatchOfTheSameFlush) {
    TestHost host;
    host.mount<Rows>();
    // Discards the operations of the first mount, so the batch taken after the click holds only
    // what the click caused.
    host.take_ops();
    host.click(host.query("div"));
    Batch ops = host.take_ops();
    // The count goes from 1 to 2, so one row is new and a single Create is expected, not a rebuilt
    // list.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<op::Create>(ops[0]));
    ASSERT_EQ(host.scripts().size(), 1u);
    EXPECT_EQ(host.scripts()[0].js, "scroll to the new row");
    // An id of 0 marks a script that nobody awaits, in contrast to the ids handed to resolve_eval
    // further down.
    EXPECT_EQ(host.scripts()[0].eval_id, 0u);
}

// After a reply from any awaiter, the task still knows its page.
struct ReplyProps {
    // Points at a function object owned by the test; the component fills it in when it is mounted.
    std::function<void(int)>* reply;
    bool operator==(const ReplyProps&) const = default;
};

class AfterReply : public Component<ReplyProps> {
public:
    void mounted() override {
        spawn([this]() -> Task<void> {
            // The task first waits on a plain callback rather than on a script, so the run_script
            // after it shows that the page is still known after an unrelated resumption.
            co_await await_callback<int>(
                [this](std::function<void(int)> done) { *props().reply = done; });
            run_script("after reply");
            ScriptResult r = co_await eval("return 2");
            run_script("got " + (r ? r->dump() : r.error()));
        });
    }
    Node render() const override { return div(); }
};

TEST(Scripts, ATaskResumedByAnyAwaiterStillReachesItsPage) {
    // Declared before the host so that it outlives the component that holds its address.
    std::function<void(int)> reply;
    TestHost host;
    host.mount<AfterReply>({&reply});
    // Mounting already ran the task up to its first await, which is what stored the callback.
    ASSERT_TRUE(reply);
    reply(1);
    host.settle();
    ASSERT_EQ(host.scripts().size(), 2u);
    EXPECT_EQ(host.scripts()[0].js, "after reply");
    // Entry 1 is the awaited eval, entry 0 the plain script. Answering with 2 resumes the task,
    // whose dump() gives "2", hence "got 2" as the third script.
    host.resolve_eval(host.scripts()[1].eval_id, 2);
    ASSERT_EQ(host.scripts().size(), 3u);
    EXPECT_EQ(host.scripts()[2].js, "got 2");
}

class Waiter : public Component<> {
public:
    void mounted() override {
        spawn([this]() -> Task<void> {
            ScriptResult r = co_await eval("await new Promise(r => setTimeout(r, 4000))");
            // A result that tests true carries JSON, otherwise error() carries the message; both
            // end up in the one signal that render shows.
            outcome.set(r ? "ok " + r->dump() : "error " + r.error());
        });
    }
    Node render() const override { return span(outcome.get()); }
    Signal<std::string> outcome{"waiting"};
};

TEST(Scripts, AnAwaitedScriptResumesWithItsResultOrError) {
    // Each pass mounts a new host and component, because an eval is answered once, either with a
    // value or with an error.
    for (bool ok : {true, false}) {
        TestHost host;
        host.mount<Waiter>();
        auto pending = host.pending_evals();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].js, "await new Promise(r => setTimeout(r, 4000))");
        EXPECT_EQ(host.query("span")->text(), "waiting");
        if (ok) {
            // The nested braces make an object, not an array: a list holding one pair of a string
            // and a value becomes {"a":1}, and dump() prints it without spaces.
            host.resolve_eval(pending[0].eval_id, nlohmann::json{{"a", 1}});
            EXPECT_EQ(host.query("span")->text(), "ok {\"a\":1}");
        } else {
            host.fail_eval(pending[0].eval_id, "ReferenceError: x");
            EXPECT_EQ(host.query("span")->text(), "error ReferenceError: x");
        }
    }
}

struct MeasureProps {
    Signal<bool> show;
    bool operator==(const MeasureProps&) const = default;
};

class Measured : public Component<MeasureProps> {
public:
    Node render() const override {
        return div(props().show.get()
                       ? div({id("box"), on_mounted([this](const ElementRef& r) { box.set(r); })})
                       : none(),
                   span({on_click([this] { measure(); })}, outcome.get()));
    }
    void measure() const {
        spawn([this]() -> Task<void> {
            RectResult r = co_await box.peek().bounding_rect();
            // The cast makes the text a whole number, so a width of 300 shows as "300".
            outcome.set(r ? std::to_string(static_cast<int>(r->width)) : r.error());
        });
    }
    Signal<ElementRef> box;
    Signal<std::string> outcome;
};

TEST(Scripts, AMountedElementAnswersItsRectangle) {
    Signal<bool> show(true);
    TestHost host;
    host.mount<Measured>({show});
    host.click(host.query("span"));
    auto rects = host.pending_rects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].element, host.query("#box")->id());
    host.resolve_rect(rects[0].query_id, Rect{1, 2, 300, 40});
    EXPECT_EQ(host.query("span")->text(), "300");

    host.click(host.query("span"));
    // The first query left the pending list when it was resolved, so entry 0 is the one from the
    // second click.
    host.fail_rect(host.pending_rects().at(0).query_id, "detached");
    EXPECT_EQ(host.query("span")->text(), "detached");
}

TEST(Scripts, ARectangleOfARemovedElementFails) {
    Signal<bool> show(true);
    TestHost host;
    host.mount<Measured>({show});
    // Takes away only the box; the component and its clickable span stay mounted.
    show.set(false);
    host.settle();
    host.click(host.query("span"));  // the component still holds the ref
    // The call fails without a query ever reaching the host, and the task gets the message as an
    // ordinary error result.
    EXPECT_TRUE(host.pending_rects().empty());
    EXPECT_EQ(host.query("span")->text(), "element is not mounted");
}

}  // namespace
}  // namespace tessarin::ui
