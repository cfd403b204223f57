#pragma once

// A page's form: the record of fields the user edits, the check a save makes
// first, the save's busy state and the message the form shows about it.

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/busy_action.h"
#include "ui/engine/callback.h"
#include "ui/engine/signal.h"

namespace tessarin::components {

// The message a form shows: a text and whether it reports a success.
struct FormStatus {
    std::string text;
    bool success = false;

    bool operator==(const FormStatus&) const = default;
};

// The whole record is one signal: a field's edit changes it in place (no
// copy of the other fields, however large) and wakes its readers once.
// A Form is a member of its page and stays where it is: the callbacks it
// makes point at it.
template <class Record>
class Form {
public:
    // The first problem of the record about to be saved, if any.
    using Check = std::function<std::optional<std::string>(const Record&)>;

    explicit Form(Record initial = Record{}, Check check = {})
        : record_(std::move(initial)), check_(std::move(check)) {}
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // In a render (subscribes), or without subscribing.
    const Record& get() const { return record_.get(); }
    const Record& peek() const { return record_.peek(); }

    // The user's change to one field; an equal value wakes nobody.
    template <class T, class V>
    void edit(T Record::*field, V&& value) const {
        if (!edited(field)) edited_.emplace_back(field);
        set(field, std::forward<V>(value));
    }
    // The handler of one field's input. Kept in a member, it lets a field
    // whose props are unchanged skip its render.
    template <class T>
    ui::Callback<T> edits(T Record::*field) const {
        return [this, field](T value) { edit(field, std::move(value)); };
    }
    // A value the program fills in, which may arrive late: a field the user
    // has edited keeps what they wrote.
    template <class T, class V>
    void prefill(T Record::*field, V&& value) const {
        if (!edited(field)) set(field, std::forward<V>(value));
    }
    // A field the program sets (a value read back, say), whatever the user
    // did; an equal value wakes nobody.
    template <class T, class V>
    void set(T Record::*field, V&& value) const {
        if (record_.peek().*field == value) return;
        record_.update([&](Record& r) { r.*field = std::forward<V>(value); });
    }
    template <class T>
    bool edited(T Record::*field) const {
        for (const auto& mark : edited_) {
            if (const auto* f = std::any_cast<T Record::*>(&mark); f && *f == field) return true;
        }
        return false;
    }
    // A change the program makes to several fields at once; always wakes
    // the readers.
    template <class F>
    void update(F&& fn) const {
        record_.update(std::forward<F>(fn));
    }
    // A record read afresh: what the user edited before no longer counts.
    void reset(Record record) const {
        edited_.clear();
        record_.set(std::move(record));
    }

    std::optional<std::string> validate() const {
        if (!check_) return std::nullopt;
        return check_(record_.peek());
    }

    // Starts a save. False while one runs (its button is drawn disabled only
    // after the flush, so a second click can still arrive), or when
    // validate() finds a problem, which the form then shows.
    bool begin_save() const {
        if (!saving_.begin()) return false;
        if (auto problem = validate()) {
            save_failed(std::move(*problem));
            return false;
        }
        return true;
    }
    void end_save() const { saving_.end(); }
    void save_failed(std::string text) const {
        fail(std::move(text));
        saving_.end();
    }
    // In a render (subscribes), or without subscribing.
    bool saving() const { return saving_.get(); }
    bool peek_saving() const { return saving_.peek(); }

    const std::optional<FormStatus>& status() const { return status_.get(); }
    const std::optional<FormStatus>& peek_status() const { return status_.peek(); }
    void show(std::optional<FormStatus> status) const { status_.set(std::move(status)); }
    void succeed(std::string text) const { status_.set(FormStatus{std::move(text), true}); }
    void fail(std::string text) const { status_.set(FormStatus{std::move(text), false}); }
    void clear_status() const { status_.set(std::nullopt); }

private:
    ui::Signal<Record> record_;
    Check check_;
    // The fields the user has edited since the last reset.
    mutable std::vector<std::any> edited_;
    BusyAction saving_;
    ui::Signal<std::optional<FormStatus>> status_;
};

}  // namespace tessarin::components
