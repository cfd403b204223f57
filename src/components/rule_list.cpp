/*
 * Draws an empty div and reads none of its props.
 */
#include "components/rule_list.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node RuleListPage::render() const { return ui::div(); }

}  // namespace tessarin::components
