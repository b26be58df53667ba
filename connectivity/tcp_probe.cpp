#include "connectivity/tcp_probe.h"

#include "connectivity/check_deadline.h"
#include "connectivity/connection_state.h"
#include "connectivity/platform_net.h"
#include "connectivity/platform_net_codes.h"

namespace {

// Owns one socket, closed through the slot it was made with.
class SlotSocket {
public:
    SlotSocket(SOCKET socket, decltype(&::closesocket) close) noexcept : socket_(socket), close_(close) {}
    ~SlotSocket() {
        if (socket_ != INVALID_SOCKET) close_(socket_);
    }
    SlotSocket(const SlotSocket&) = delete;
    SlotSocket& operator=(const SlotSocket&) = delete;
    [[nodiscard]] SOCKET Get() const noexcept { return socket_; }

private:
    SOCKET socket_;
    decltype(&::closesocket) close_;
};

// Waits up to `milliseconds` for a non-blocking connect under way on
// `socket`: 0 when it completed, SOCKET_ERROR when it failed or did not
// complete in time (as a blocking connect answers after the system's own
// time-out), else the Winsock error of select.
int AwaitConnect(const connectivity::NetworkSlots& slots, SOCKET socket, DWORD milliseconds) {
    // FD_SET and FD_ISSET would link Winsock statically: with one socket the
    // sets are filled and read by hand.
    fd_set writable{};
    writable.fd_count = 1;
    writable.fd_array[0] = socket;
    fd_set failed = writable;
    timeval wait{};
    wait.tv_sec = static_cast<long>(milliseconds / 1000);
    wait.tv_usec = static_cast<long>(milliseconds % 1000 * 1000);
    const int ready = slots.select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return slots.WSAGetLastError();
    const bool connected = ready > 0 && writable.fd_count == 1 && writable.fd_array[0] == socket;
    return connected ? 0 : SOCKET_ERROR;
}

}  // namespace

DWORD ProbeTcpConnect(uint32_t address, uint16_t port, int32_t* state) {
    if (state == nullptr || address == 0 || port == 0) return ERROR_INVALID_PARAMETER;
    *state = connectivity::kConnectionUnknown;
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    const DWORD ready = net.RequireSocketFunctions();
    if (ready != ERROR_SUCCESS) return ready;
    const connectivity::NetworkSlots& slots = net.Slots();
    const DWORD wait = connectivity::CheckTimeLeft(net.Limits().connectMilliseconds);
    if (wait == 0) return connectivity::kCheckTimeUp;

    const SlotSocket socket(slots.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), slots.closesocket);
    if (socket.Get() == INVALID_SOCKET) return static_cast<DWORD>(slots.WSAGetLastError());
    const bool bounded = slots.ioctlsocket != nullptr && slots.select != nullptr;
    if (bounded) {
        u_long nonBlocking = 1;
        if (slots.ioctlsocket(socket.Get(), static_cast<long>(FIONBIO), &nonBlocking) == SOCKET_ERROR)
            return static_cast<DWORD>(slots.WSAGetLastError());
    }

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = port;
    target.sin_addr.s_addr = address;
    int result = slots.connect(socket.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    if (bounded && result == SOCKET_ERROR && slots.WSAGetLastError() == WSAEWOULDBLOCK) {
        result = AwaitConnect(slots, socket.Get(), wait);
        if (result != 0 && result != SOCKET_ERROR) return static_cast<DWORD>(result);
    }
    if (result == 0) {
        *state = connectivity::kConnected;
        return ERROR_SUCCESS;
    }
    if (result == SOCKET_ERROR) {
        *state = connectivity::kNotConnected;
        return ERROR_SUCCESS;
    }
    return kNetUnexpectedConnectResult;
}
