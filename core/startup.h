#pragma once
// The gateway's life: start-up in its fixed order over the module table,
// the service loop, and shutdown. ZEL_Main returns the process exit status.

int ZEL_Main();
