// The front end's error value: what the user reads, the code callers test,
// and the core's own text when it came from the core.
#pragma once

#include <QString>
#include <expected>
#include <optional>

namespace tb::app {

struct AppError {
    enum class Kind {
        Core,       // an error reply of the core, or a gateway failure in its terms
        Json,       // a reply that is not JSON; message is the parser's
        File,       // a file-system failure of the front end
        Keyring,    // the keyring refused; message is VaultKeyError::text()
        Params,     // parameters that cannot be sent as JSON
        Cancelled,  // the task was cancelled
    };
    QString message;
    QString code = QStringLiteral("error");
    std::optional<QString> raw;
    Kind kind = Kind::Core;

    bool operator==(const AppError&) const = default;
};

template <class T>
using Expected = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(AppError::Kind kind, QString message, QString code = QStringLiteral("error")) {
    return std::unexpected(AppError{std::move(message), std::move(code), std::nullopt, kind});
}

}  // namespace tb::app
