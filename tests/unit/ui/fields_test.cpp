// Bound fields while the user types faster than the round trip: the page
// holds newer text than the reports the layer has heard. Reports and the
// page are played by hand here, in the order the window produces them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async/manual_executor.h"
#include "ui/engine/html.h"
#include "ui/engine/root.h"
#include "ui/hosts/memory_dom.h"

namespace tessarin::ui {
namespace {

struct FieldProps {
    Signal<std::string> text;
    Signal<std::string> choice;
    bool operator==(const FieldProps&) const = default;
};

// A text field that refuses more than eight characters, and two radios and
// a checkbox that refuse "never".
class Form : public Component<FieldProps> {
public:
    Node render() const override {
        auto radio = [this](const char* v) {
            return input({type("radio"), attr("name", "pick"), data("v", v),
                          checked(props().choice.get() == v), on_change([this, v](const Event&) {
                              if (std::string(v) != "never") props().choice.set(v);
                          })});
        };
        return div(input({type("text"), value(props().text.get()), on_input([this](const Event& e) {
                              if (e.value.size() <= 8) props().text.set(e.value);
                          })}),
                   radio("a"), radio("never"),
                   input({type("checkbox"), checked(false), on_change([] {})}));
    }
};

class Page {
public:
    Page()
        : root_(executor_, [this](Batch b) {
              for (const auto& o : b) {
                  if (const auto* p = std::get_if<op::SetProp>(&o)) writes.push_back(*p);
              }
              dom_.apply(b);
          }) {}

    template <class C>
    void mount(typename C::props_type props) {
        root_.mount<C>(std::move(props));
        executor_.run_until_idle();
    }

    MemNode* q(std::string_view selector) { return dom_.query(selector); }

    // The user changes the field; the page numbers the report it sends.
    EventMessage type(MemNode* field, EventType type, Prop live) {
        dom_.set_live_property(*field, live);
        EventMessage m;
        m.event.type = type;
        m.event.value = field->value();
        m.event.checked = field->checked();
        m.target = field->id();
        m.path = {field->id()};
        m.field_seq = ++reports_;
        MemoryDom::note_report(*field, m.field_seq);
        return m;
    }

    void settle() { executor_.run_until_idle(); }

    // The layer hears a report, and its flush reaches the page.
    void hear(const EventMessage& m) {
        root_.dispatch(m);
        executor_.run_until_idle();
    }

    std::vector<op::SetProp> writes;

private:
    async::ManualExecutor executor_;
    async::Executor::Scope scope_{&executor_};
    MemoryDom dom_;
    std::uint64_t reports_ = 0;
    Root root_;
};

TEST(Fields, TypingAheadOfTheLayerKeepsEveryCharacter) {
    Signal<std::string> text{""};
    Signal<std::string> choice{"a"};
    Page page;
    page.mount<Form>({text, choice});
    MemNode* field = page.q("input[type=text]");

    // Three keys are in the page before the layer hears the first.
    std::vector<EventMessage> sent;
    for (const char* v : {"N", "No", "No "}) {
        sent.push_back(page.type(field, EventType::Input, {"value", std::string(v)}));
    }
    page.hear(sent[0]);
    EXPECT_TRUE(page.writes.empty()) << "the reported text rendered again writes nothing";
    // The program changes the field meanwhile: its value is older than
    // what the field holds, and the field keeps the user's text.
    text.set("Re: hello");
    page.writes.clear();
    page.settle();
    ASSERT_EQ(page.writes.size(), 1u);
    EXPECT_EQ(field->value(), "No ");
    page.hear(sent[1]);
    page.hear(sent[2]);
    EXPECT_EQ(field->value(), "No ");
    EXPECT_EQ(text.peek(), "No ");

    // The layer heard everything: a refused text is put back, and a value
    // the program sets now is written.
    page.hear(page.type(field, EventType::Input, {"value", std::string("No recipient")}));
    EXPECT_EQ(field->value(), "No ");
    text.set("Fwd: x");
    page.settle();
    EXPECT_EQ(field->value(), "Fwd: x");
}

TEST(Fields, RadiosAndCheckboxesShowWhatTheirComponentSays) {
    Signal<std::string> text{""};
    Signal<std::string> choice{"a"};
    Page page;
    page.mount<Form>({text, choice});
    MemNode* a = page.q("input[data-v=a]");
    MemNode* never = page.q("input[data-v=never]");
    MemNode* box = page.q("input[type=checkbox]");

    // The page unchecks the group's other radio along with the click; the
    // refused choice puts both back.
    page.type(a, EventType::Change, {"checked", false});
    EventMessage click = page.type(never, EventType::Change, {"checked", true});
    click.unchecked = {a->id()};
    MemoryDom::note_report(*a, click.field_seq);
    page.hear(click);
    EXPECT_TRUE(a->checked());
    EXPECT_FALSE(never->checked());

    page.writes.clear();
    page.hear(page.type(box, EventType::Change, {"checked", true}));
    EXPECT_FALSE(box->checked());
    ASSERT_EQ(page.writes.size(), 1u);
    EXPECT_EQ(page.writes[0].prop, (Prop{"checked", false}));
}

}  // namespace
}  // namespace tessarin::ui
