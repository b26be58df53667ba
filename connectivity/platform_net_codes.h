#pragma once
#include "platform/win32.h"

// Result codes of the connectivity module. Everything else it returns is a
// system code passed through unchanged (87 for a bad argument, 14 for an
// exhausted allocation, ...).
inline constexpr DWORD kNetNotInitialised = 10001;
inline constexpr DWORD kNetAlreadyInitialised = 10002;
inline constexpr DWORD kNetRasNotLoaded = 10003;
inline constexpr DWORD kNetWinsockNotLoaded = 10005;

// An entry point missing from its library, one code per slot.
inline constexpr DWORD kNetMissingRasEnumConnections = 10006;
inline constexpr DWORD kNetMissingRasGetConnectStatus = 10007;
inline constexpr DWORD kNetMissingGetIpAddrTable = 10008;
inline constexpr DWORD kNetMissingWSAStartup = 10009;
inline constexpr DWORD kNetMissingWSACleanup = 10010;
inline constexpr DWORD kNetMissingSocket = 10012;
inline constexpr DWORD kNetMissingCloseSocket = 10013;
inline constexpr DWORD kNetMissingConnect = 10014;
inline constexpr DWORD kNetMissingGetHostByName = 10015;
inline constexpr DWORD kNetMissingGetHostName = 10016;
inline constexpr DWORD kNetMissingHtons = 10017;
inline constexpr DWORD kNetMissingWSAGetLastError = 10018;
inline constexpr DWORD kNetMissingSendTo = 10019;
inline constexpr DWORD kNetMissingInetAddr = 10032;

// `connect` answered neither 0 nor SOCKET_ERROR.
inline constexpr DWORD kNetUnexpectedConnectResult = 10022;
inline constexpr DWORD kNetUnknownPlatform = 10024;
inline constexpr DWORD kNetNoLocalAddress = 10031;

inline constexpr DWORD kNetLingerHolderClosed = 11001;
inline constexpr DWORD kNetLingerHolderOpen = 11002;
