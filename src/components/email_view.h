#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/callback.h"
#include "ui/component.h"

namespace tessarin::components {

struct EmailViewPanelProps {
    std::string account_id;
    std::int64_t email_id = 0;
    // Empty: the panel goes back in the router's history instead.
    ui::Callback<> on_close;

    bool operator==(const EmailViewPanelProps&) const = default;
};

// One message with its toolbar, headers, attachments and body: a page of
// its own and the reading pane beside a message list.
class EmailViewPanel : public ui::Component<EmailViewPanelProps> {
public:
    ui::Node render() const override;
};

struct EmailViewPageProps {
    std::string account_id;
    std::string email_id;  // as in the location; the page reads the number

    bool operator==(const EmailViewPageProps&) const = default;
};

// One message on a page of its own.
class EmailViewPage : public ui::Component<EmailViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
