/*
 * Turns a transfer error code into a short phrase for people; the reading flag tells a failure
 * while the answer arrived apart from one while connecting.
 */
#include "checks/sources/transfer_words.h"

namespace ranq {

std::string TransferFailureWords(inet::ErrorCode error, bool reading) {
    switch (error) {
    case inet::ErrorCode::Timeout:
        return "no answer in time";
    case inet::ErrorCode::Stalled:
        return "the server stopped sending";
    case inet::ErrorCode::OperationCancelled:
        return "stopped";
    default:
        break;
    }
    // Timeouts, stalls and cancellations are named in either phase. Any other code while reading
    // gives this one sentence, and the connection-stage words below apply only when not reading.
    if (reading) {
        return "the connection closed before the whole answer arrived";
    }
    switch (error) {
    case inet::ErrorCode::NameNotResolved:
        return "host not found";
    case inet::ErrorCode::CannotConnect:
        return "connection refused";
    case inet::ErrorCode::ConnectionReset:
        return "connection reset";
    case inet::ErrorCode::ConnectionAborted:
        return "the connection closed without an answer";
    case inet::ErrorCode::SecureFailure:
        return "TLS failure (the server's certificate could not be verified)";
    case inet::ErrorCode::InvalidServerResponse:
        return "the answer was not HTTP";
    default:
        return "the connection failed";
    }
}

} // namespace ranq
