/*
 * Any 62587 message, whatever its contents, prints a console line and restarts the responding
 * function's trip.
 */
#include "hw/trip_reset_responder.h"

#include "core/console.h"

void tTrip_Reset_Responder_062587::Handle_incoming_N2kMsg(const tN2kMsg&) {
  PrintLine("N2K:  Handling incoming Fuel Trip Reset message");
  responding_function->ResetTrip();
}
