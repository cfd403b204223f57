/*
 * Builds the stylesheet link from the ordinary element and attribute helpers.
 */
#include "ui/engine/html.h"

namespace tessarin::ui {

Node stylesheet(std::string url) {
    return head(el("link", {rel("stylesheet"), href(std::move(url))}));
}

}  // namespace tessarin::ui
