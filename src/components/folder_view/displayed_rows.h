#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "components/common/email_rows.h"
#include "components/common/email_search.h"

namespace tessarin::components {

// The rows a folder view shows of its loaded messages: all of them in the
// order loaded, or with a search text those that match it, sorted locally.
// It keeps what it computed last, and the lower-cased texts and sort keys
// of a list, made once per list (and sort column). It holds the lists it
// was made for, so that a later list can never take their address and pass
// for them.
class DisplayedRows {
public:
    // Indices into `messages`, in display order.
    const EmailRowOrder& rows(const EmailRowList& messages, const std::string& search,
                              const std::string& sort_key, bool ascending);

private:
    struct Last {
        EmailRowList messages;
        std::string search;
        std::string sort_key;
        bool ascending = false;
        bool valid = false;
        EmailRowOrder rows;
    };
    Last last_;
    EmailRowList lowered_for_;
    std::vector<LoweredEmail> lowered_;
    EmailRowList sort_keys_for_;
    std::string sort_keys_column_;
    std::vector<std::string> sort_keys_;
};

}  // namespace tessarin::components
