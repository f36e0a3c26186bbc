#pragma once
// Two network namespaces made for one test and joined by a veth pair: each
// end is named `Interface()` inside its namespace, is up, and has a fixed
// link-local address without duplicate-address detection. Nothing touches
// the machine's own interfaces; the destructor removes both namespaces (and
// with them the pair). Needs root and the `ip` tool: where either is missing
// Ready() is false and the test reports itself skipped.

#include <functional>
#include <string>
#include <vector>

class tNetnsPair {
 public:
  static constexpr const char* Interface() { return "onenet0"; }

  tNetnsPair();
  ~tNetnsPair();
  tNetnsPair(const tNetnsPair&) = delete;
  tNetnsPair& operator=(const tNetnsPair&) = delete;

  bool Ready() const { return ready_; }
  // Why Ready() is false, for the skip message.
  const std::string& Reason() const { return reason_; }

  // side 0 or 1
  const std::string& Name(int side) const { return names_[side]; }
  // "fe80::a" on side 0, "fe80::b" on side 1 (without scope).
  std::string LinkLocal(int side) const;
  // Runs a program inside the namespace: {"ip", "netns", "exec", name}
  // (tGatewayProcess::SetLauncher).
  std::vector<std::string> Launcher(int side) const;
  // Runs fn on a thread that has entered the namespace and waits for it.
  // Sockets made there stay in that namespace, so a test can connect to a
  // gateway's loopback command port this way and use the socket afterwards.
  void RunIn(int side, const std::function<void()>& fn) const;
  // Takes the link down or up on one side (a peer that goes silent).
  bool SetLinkUp(int side, bool up) const;

 private:
  bool ready_ = false;
  std::string reason_;
  std::string names_[2];
};
