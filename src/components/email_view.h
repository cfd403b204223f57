#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "routes/route.h"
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

// The page takes its route's texts as they are.
using EmailViewPageProps = routes::Route::EmailView;

// One message on a page of its own.
class EmailViewPage : public ui::Component<EmailViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
