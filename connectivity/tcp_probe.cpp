#include "connectivity/tcp_probe.h"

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

}  // namespace

DWORD ProbeTcpConnect(uint32_t address, uint16_t port, int32_t* state) {
    if (state == nullptr || address == 0 || port == 0) return ERROR_INVALID_PARAMETER;
    *state = connectivity::kConnectionUnknown;
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    const DWORD ready = net.RequireSocketFunctions();
    if (ready != ERROR_SUCCESS) return ready;
    const connectivity::NetworkSlots& slots = net.Slots();

    const SlotSocket socket(slots.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), slots.closesocket);
    if (socket.Get() == INVALID_SOCKET) return static_cast<DWORD>(slots.WSAGetLastError());

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = port;
    target.sin_addr.s_addr = address;
    const int result = slots.connect(socket.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target));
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
