// sim_server: the simulated modules of one scenario, shared by every program
// of the user that names the socket in MERROW_SIM_SOCKET.
//
//   sim_server [--scenario FILE] [--socket PATH] [--exit-when-idle]
//   sim_server --control [--socket PATH] REQUEST ...
//
// Serving, it prints "ready PATH" on its output once programs can connect,
// and ends on SIGTERM or SIGINT, removing its socket. With --exit-when-idle
// it also ends by itself once its last program has gone (see
// sim::SimServerOptions), so that whoever started it need not stop it.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim_socket_backend.h"
#include "sim/sim_scenario.h"
#include "sim/sim_server.h"
#include "sim/sim_world.h"

namespace {

using nlohmann::json;

constexpr const char* kUsage =
    "usage: sim_server [--scenario FILE] [--socket PATH] [--exit-when-idle]\n"
    "       sim_server --control [--socket PATH] REQUEST ...\n"
    "\n"
    "Control requests:\n"
    "  modules                              the modules and their states\n"
    "  fault MODULE JSON                    add a fault (a scenario's fault object)\n"
    "  clear-faults MODULE                  remove the module's faults\n"
    "  unplug MODULE | replug MODULE        take the module's USB device away, or back\n"
    "  power-cycle MODULE [OFF_MS]          power off and on again (boot loader while its firmware is incomplete)\n"
    "  log MODULE                           the module's request log (JSON)\n"
    "  memory MODULE ADDRESS LENGTH         a range of the module's memory\n"
    "  flash MODULE ADDRESS LENGTH          a range of the module's flash\n"
    "  raw JSON                             a request as the server takes it\n"
    "\n"
    "The socket defaults to merrow-sim.sock in the user's runtime folder; the\n"
    "scenario to the file named by MERROW_SIM_SCENARIO, else the default one.\n"
    "\n"
    "With --exit-when-idle the server ends once no program has been connected for\n"
    "a second after one used a module, or when none has come within a minute.\n";

int Usage(const std::string& problem) {
  std::cerr << "sim_server: " << problem << "\n\n" << kUsage;
  return 2;
}

// The control request for the words after --control; throws
// std::invalid_argument when they do not make one.
json ControlRequest(const std::vector<std::string>& words) {
  const auto need = [&](std::size_t n) {
    if (words.size() != n) throw std::invalid_argument("wrong number of arguments for " + words[0]);
  };
  const std::string& what = words.at(0);
  if (what == "modules") {
    need(1);
    return {{"request", "modules"}};
  }
  if (what == "raw") {
    need(2);
    return json::parse(words[1]);
  }
  if (what == "fault") {
    need(3);
    return {{"request", "fault"}, {"module", words[1]}, {"fault", json::parse(words[2])}};
  }
  if (what == "clear-faults" || what == "unplug" || what == "replug" || what == "log") {
    need(2);
    return {{"request", what == "clear-faults" ? "clear_faults" : what}, {"module", words[1]}};
  }
  if (what == "power-cycle") {
    if (words.size() != 2 && words.size() != 3) throw std::invalid_argument("wrong number of arguments for " + what);
    json request = {{"request", "power_cycle"}, {"module", words[1]}};
    if (words.size() == 3) request["off_ms"] = words[2];
    return request;
  }
  if (what == "memory" || what == "flash") {
    need(4);
    return {{"request", what}, {"module", words[1]}, {"address", words[2]}, {"length", words[3]}};
  }
  throw std::invalid_argument("unknown control request " + what);
}

int RunControl(const std::string& socket, const std::vector<std::string>& words) {
  if (words.empty()) return Usage("--control needs a request");
  json request;
  try {
    request = ControlRequest(words);
  } catch (const std::exception& e) {
    return Usage(e.what());
  }
  platform::SimSocketBackend client(socket.empty() ? platform::DefaultSimSocketPath() : socket);
  const auto answer = client.Control(request.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!answer) {
    std::cerr << "sim_server: no simulator answers on " << client.SocketPath() << "\n";
    return 3;
  }
  std::cout << *answer << std::endl;
  const json parsed = json::parse(*answer, nullptr, false);
  return parsed.is_object() && parsed.value("ok", false) ? 0 : 1;
}

int RunServer(const std::string& scenario_file, const std::string& socket, bool exit_when_idle) {
  // The signals that end the server are taken by one thread through
  // sigwait; every thread made from here on inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!scenario_file.empty()) setenv("MERROW_SIM_SCENARIO", scenario_file.c_str(), 1);
  std::unique_ptr<sim::SimWorld> world;
  try {
    world = std::make_unique<sim::SimWorld>(sim::SimScenario::FromEnvironment());
  } catch (const std::exception& e) {
    std::cerr << "sim_server: " << e.what() << "\n";
    return 1;
  }
  sim::SimServer server(*world, {socket, exit_when_idle});
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "sim_server: " << error << "\n";
    return 1;
  }
  std::cout << "ready " << server.SocketPath() << std::endl;

  std::thread waiter([&] {
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    if (signal_number != SIGUSR1) server.Stop();
  });
  server.WaitUntilEnded();
  pthread_kill(waiter.native_handle(), SIGUSR1);  // releases the waiter when the server ended by itself
  waiter.join();
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario;
  std::string socket;
  bool exit_when_idle = false;
  bool control = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (!words.empty()) {
      words.push_back(arg);
    } else if (arg == "--scenario") {
      if (!value(scenario)) return Usage("--scenario needs a file");
    } else if (arg == "--socket") {
      if (!value(socket)) return Usage("--socket needs a path");
    } else if (arg == "--exit-when-idle") {
      exit_when_idle = true;
    } else if (arg == "--control") {
      control = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (control && arg.rfind("--", 0) != 0) {
      words.push_back(arg);
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  if (control) return RunControl(socket, words);
  return RunServer(scenario, socket, exit_when_idle);
}
