#pragma once

#include <string>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct FormFieldProps {
    std::string label;
    std::string value;
    ui::Callback<std::string> oninput;  // the whole text after each change
    std::string placeholder;
    bool secret = false;  // a password: the text is not shown

    bool operator==(const FormFieldProps&) const = default;
};

// A labelled text input.
class FormField : public ui::Component<FormFieldProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
