/*
 * Answers the command port's engine report from whichever engine gateway is enabled, with J1939
 * taking precedence over J1587. Command_J1939 takes the report from the first character and the
 * engine from the second. J1939Report or J1587Report then replies with engine states and
 * addresses, one engine's values as JSON, or, for J1939 only, a clearing of trouble codes. False
 * comes back for an absent gateway, a closed J1587 link, an unknown report or a missing engine.
 */
#include "engines/engine_commands.h"

#include <nlohmann/json.hpp>
#include <string>

#include "core/utils.h"
#include "engines/engines_j1939.h"
#include "engines/engines_module.h"
#include "engines/j1587.h"
#include "engines/j1939_link.h"

namespace {

const char* EngineState(tEngine* engine) {
  if (engine == nullptr) return "disabled";
  return engine->Active() ? "active" : "inactive";
}

bool SendEngineValues(tEngine* engine, tReply& reply) {
  if (engine == nullptr) return false;
  nlohmann::json document;
  engine->EngineValues(document["engine"]);
  reply.SendJSON(document);
  return true;
}

tEngine* J1939Engine(tEngines_J1939& gateway, int engine) {
  // The bounds against n_engines turn -1, or an engine the gateway lacks, into nullptr, which
  // SendEngineValues answers with false.
  return engine >= 0 && engine < gateway.n_engines ? &gateway.Engines[engine] : nullptr;
}

bool J1939Report(char report, int engine, tReply& reply) {
  if (!J1939 || !Engines_J1939) return false;
  tEngines_J1939& gateway = *Engines_J1939;
  switch (report) {
    case '0':
      reply.pair_SendSocket("engine1", EngineState(J1939Engine(gateway, 0)));
      reply.pair_SendSocket("engine2", EngineState(J1939Engine(gateway, 1)));
      // Every address up to the global one is listed once seen, skipping this unit's own.
      for (int address = 0; address <= J1939_Global_Address; ++address) {
        if (J1939->Seen(static_cast<uint8_t>(address)) && address != J1939->SourceAddress()) {
          reply.pair_SendSocket("source", std::to_string(address));
        }
      }
      for (int address = 0; address <= J1939_Global_Address; ++address) {
        if (gateway.detected_engines[address]) reply.pair_SendSocket("engine", std::to_string(address));
      }
      return true;
    case '1':
      return SendEngineValues(J1939Engine(gateway, engine), reply);
    case '2':
      return gateway.ClearDTC(engine);
    default:
      return false;
  }
}

// Both engines always exist; each names itself once it runs. Clearing
// trouble codes is J1939's alone.
bool J1587Report(char report, int engine, tReply& reply) {
  if (!Engines_J1587 || !Engines_J1587->IsOpen()) return false;
  tEngines_J1587& gateway = *Engines_J1587;
  switch (report) {
    case '0':
      reply.pair_SendSocket("engine1", EngineState(&gateway.Engine[0]));
      reply.pair_SendSocket("engine2", EngineState(&gateway.Engine[1]));
      if (gateway.Engine[0].Active()) reply.pair_SendSocket("engine", "Engine1");
      if (gateway.Engine[1].Active()) reply.pair_SendSocket("engine", "Engine2");
      return true;
    case '1':
      // -1, meaning no engine digit was given, yields nullptr and a false answer.
      return SendEngineValues(engine >= 0 ? &gateway.Engine[engine] : nullptr, reply);
    default:
      return false;
  }
}

}  // namespace

bool Command_J1939(std::string_view parameter, tReply& reply) {
  const std::string_view text = Trimmed(parameter);
  if (text.empty()) return false;
  // The second character picks engine 1 or 2; the report "0" takes none.
  const int engine = text.size() > 1 && (text[1] == '1' || text[1] == '2') ? text[1] - '1' : -1;
  // With both gateways enabled, J1939 answers and J1587 is never asked.
  if (J1939_Gateway_Enabled) return J1939Report(text[0], engine, reply);
  if (J1587_Gateway_Enabled) return J1587Report(text[0], engine, reply);
  return false;
}
