// Fuzz target: arbitrary bytes through the frame receiver and on into the message factory, in reads of varying size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Software/Messaging/BiDirConnection.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

namespace {
// The connection's own receive path without threads or a socket: every payload goes through the
// factory, the class/identifier check and response matching.
class FeedOnlyConnection : public BiDirConnection {
public:
    FeedOnlyConnection() : BiDirConnection(false) {}
    int ReceiveData(void*, int) override { return -1; }
    int TransmitData(void*, int size) override { return size; }
    void Feed(const uint8_t* data, size_t size, size_t chunk) {
        while (size > 0) {
            const size_t n = size < chunk ? size : chunk;
            FeedForTest(data, static_cast<unsigned int>(n));
            data += n;
            size -= n;
        }
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the read size, so splits at every offset get exercised.
    const size_t chunk = data[0] == 0 ? size : data[0];
    FeedOnlyConnection connection;
    connection.Feed(data + 1, size - 1, chunk);
    return 0;
}
