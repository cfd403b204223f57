/*
 * Passes the condition and both callbacks on to condition_row, with rule_fields() as the fields to
 * choose from.
 */
#include "components/rules/rule_condition_row.h"

#include "components/common/condition_vocabulary.h"

namespace tessarin::components {

ui::Node RuleConditionRow::render() const {
    return condition_row(props().condition, rule_fields(), props().on_change, props().on_remove,
                         props().can_remove);
}

}  // namespace tessarin::components
