/*
 * Draws a condition through the shared condition_row, giving it the saved-search fields to choose
 * from and passing on the owner's callbacks.
 */
#include "components/filters/filter_condition_row.h"

#include "components/common/condition_vocabulary.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ConditionRow::render() const {
    return condition_row(props().condition, filter_fields(), props().on_change, props().on_remove,
                         props().can_remove);
}

}  // namespace tessarin::components
