/*
 * The board's lines exist only where GpioAvailable holds, and every call here checks Board_Lines
 * first. Each flash restarts an LED's timer, and Check_LED_Timeouts turns the LED off once that
 * timer is ready.
 */
#include "hw/board_lines.h"

std::unique_ptr<tBoardLines> Board_Lines;

void tFlash_LED::Set(bool on) {
  // The timer restarts even while the LED is lit, so steady events keep it on.
  if (on) flasher.Reset();
  if (on == state) return;
  LED.Set(on);
  state = on;
}

void tFlash_LED::CheckTimeout() {
  if (state && flasher.Ready()) Set(false);
}

void CreateBoardLines() {
  if (GpioAvailable()) Board_Lines = std::make_unique<tBoardLines>();
}

void DestroyBoardLines() { Board_Lines.reset(); }

void SetBusTermination(bool primary, bool secondary) {
  if (!Board_Lines) return;
  Board_Lines->TERM_N2K1.Set(primary);
  Board_Lines->TERM_N2K2.Set(secondary);
}

void FlashCanLed() {
  if (Board_Lines) Board_Lines->LED_BLUE.Set(true);
}

void FlashStreamLed() {
  if (Board_Lines) Board_Lines->LED_YELLOW.Set(true);
}

void Check_LED_Timeouts() {
  if (!Board_Lines) return;
  Board_Lines->LED_BLUE.CheckTimeout();
  Board_Lines->LED_YELLOW.CheckTimeout();
}

void BlueLedOff() {
  if (Board_Lines) Board_Lines->LED_BLUE.Set(false);
}
