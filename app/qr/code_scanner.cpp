#include "code_scanner.hpp"

namespace tb::app {

void CodeScanner::deliver(const QString& text) {
    if (any_ && text == last_) return;
    any_ = true;
    last_ = text;
    emit found(text);
}

}  // namespace tb::app
