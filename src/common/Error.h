#pragma once

#include <QString>
#include <stdexcept>

namespace nrv {

// An error that escapes an operation and reaches the application's error box.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace nrv
