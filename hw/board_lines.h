#pragma once
// The board's GPIO lines: MCU reset, configuration and boot-loader lines, the
// two bus termination switches and the three LEDs. They exist only where a
// GPIO root does (the board, or an emulator's directory): created at boot,
// never at static initialisation, and every call here does nothing without
// them.

#include <array>
#include <chrono>
#include <memory>

#include "core/timer.h"
#include "platform/sysfs_gpio.h"

constexpr int MCU_RSTN_PIN = 6;     // low = MCU held in reset
constexpr int TERM_N2K1_PIN = 13;   // primary bus termination, 1 = on
constexpr int TERM_N2K2_PIN = 26;   // secondary bus termination
constexpr int MCU_CFGN_PIN = 22;    // high while the TP configuration is sent
constexpr int MCU_BOOTLD_PIN = 17;  // high while the MCU is being reprogrammed
constexpr int MCU_UART_PIN = 5;
constexpr int LED_GREEN_PIN = 18;   // lit while the program runs
constexpr int LED_YELLOW_PIN = 23;  // flashes on stream-client data
constexpr int LED_BLUE_PIN = 21;    // flashes on CAN frames
constexpr int MCU_BUSY_PIN = 4;     // input: falls when the MCU ends a cycle

// Every line the board uses, the busy line last (an emulator prepares them).
constexpr std::array<int, 10> Board_Pins = {MCU_RSTN_PIN, TERM_N2K1_PIN, TERM_N2K2_PIN,  MCU_CFGN_PIN, MCU_BOOTLD_PIN,
                                            MCU_UART_PIN, LED_GREEN_PIN, LED_YELLOW_PIN, LED_BLUE_PIN, MCU_BUSY_PIN};

// An LED lit for a while by each event. A flash is a timer restart; the
// line is written only when the LED changes.
class tFlash_LED {
 public:
  tFlash_LED(int pin, std::chrono::nanoseconds flash_length) : LED(pin, "out", false), flasher(flash_length) {}
  void Set(bool on);
  void CheckTimeout();  // off once the flash is over
  bool IsOn() const { return state; }

 private:
  tSysfsGpio LED;
  tTimer flasher;
  bool state = false;
};

// Members in the order the lines are set up.
struct tBoardLines {
  tSysfsGpio MCU_RSTN{MCU_RSTN_PIN, "out", false};
  tSysfsGpio TERM_N2K1{TERM_N2K1_PIN, "out", false};
  tSysfsGpio TERM_N2K2{TERM_N2K2_PIN, "out", false};
  tSysfsGpio MCU_CFGN{MCU_CFGN_PIN, "out", false};
  tSysfsGpio MCU_BOOTLD{MCU_BOOTLD_PIN, "out", false};
  tSysfsGpio MCU_UART{MCU_UART_PIN, "out", false};
  tSysfsGpio LED_GREEN{LED_GREEN_PIN, "out", true};
  tFlash_LED LED_YELLOW{LED_YELLOW_PIN, std::chrono::milliseconds(50)};
  tFlash_LED LED_BLUE{LED_BLUE_PIN, std::chrono::milliseconds(25)};
};

// Set before any thread uses the lines; null without a GPIO root.
extern std::unique_ptr<tBoardLines> Board_Lines;
void CreateBoardLines();   // when the GPIO root exists
void DestroyBoardLines();  // tests

void SetBusTermination(bool primary, bool secondary);
// Flash sources (service-loop thread): each CAN frame, each stream-client input.
void FlashCanLed();
void FlashStreamLed();
// Once per loop pass.
void Check_LED_Timeouts();
void BlueLedOff();
