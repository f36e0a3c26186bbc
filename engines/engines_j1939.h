#pragma once
// The J1939 engine gateway: one or two engines on the J1939 link, their
// parameter groups decoded into the engine model, the slowly changing data
// asked for in turn, and the model sent on the primary bus. Engines are
// configured by address or found by the engine-speed messages they send.
// Service-loop thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "engines/engine_model.h"
#include "engines/j1939_link.h"

class tEngines_J1939 {
 public:
  // Reads "ZEL/j1939/...", adds the engines and registers the handlers on
  // the link (when there is one).
  tEngines_J1939();

  // The next engine record from path + "/primary_address", "/secondary_address",
  // "/instance", counted.
  void AddEngine(const std::string& path);
  void Register_J1939_Handlers();
  // Automatic mode: the lowest detected source not yet an engine becomes the next.
  void CheckAutoConfiguration();
  // At most one request per call, for what an engine has not told yet.
  void RequestData();
  void SendPGNs();
  // Asks engine (0 or 1) to clear its trouble codes; false for no such engine.
  bool ClearDTC(int engine);
  // The engine the source belongs to, or nullptr.
  tEngine* EngineOf(uint8_t source);

  int n_engines = 0;
  static constexpr int max_engines = 2;
  tEngine Engines[max_engines];
  bool detected_engines[256] = {};  // sent engine speed without being a configured engine
  uint8_t DTC_version = 4;
  bool query_static_enabled = true;
  int RE_dataitem = 1;
  int RE_engine = 0;
  bool auto_configure_engines = false;

 private:
  void PrepareEngine(int index, const std::string& path);
};

extern std::unique_ptr<tEngines_J1939> Engines_J1939;

// The handlers the link calls (source, length, bytes); false when the frame
// belongs to no engine.
bool Handle_J1939_61443(unsigned char source, int len, const unsigned char* data);
bool Handle_J1939_61444(unsigned char source, int len, const unsigned char* data);
bool Handle_J1939_61445(unsigned char source, int len, const unsigned char* data);
bool Handle_J1939_65226(unsigned char source, int len, const unsigned char* data);
bool Handle_J1939_65242(unsigned char source, int len, const unsigned char* data);
bool Handle_J1939_65260(unsigned char source, int len, const unsigned char* data);
bool Null_J1939_Handler(unsigned char source, int len, const unsigned char* data);
// Parameter groups that are only values at fixed places.
extern const tJ1939Handler Handle_J1939_65214;
extern const tJ1939Handler Handle_J1939_65253;
extern const tJ1939Handler Handle_J1939_65262;
extern const tJ1939Handler Handle_J1939_65263;
extern const tJ1939Handler Handle_J1939_65266;
extern const tJ1939Handler Handle_J1939_65270;
extern const tJ1939Handler Handle_J1939_65271;
extern const tJ1939Handler Handle_J1939_65272;
