#include "code_scanner.hpp"

namespace tb::app {

void CodeScanner::deliver(const QString& text) {
    if (any_ && text == last_) return;
    any_ = true;
    last_ = text;
    emit found(text);
}

namespace {

// Finds nothing until the file reader exists.
class NoReader : public CodeReader {
public:
    QStringList read(const QString&) const override { return {}; }
};

const CodeReader* used = nullptr;

}  // namespace

const CodeReader& CodeReader::current() {
    static NoReader none;
    return used ? *used : none;
}

void CodeReader::use(const CodeReader* reader) { used = reader; }

}  // namespace tb::app
