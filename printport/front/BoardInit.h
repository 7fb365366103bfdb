#pragma once
// Bringing a controller state's head boards up and down. The exports and the
// controller object share these two steps.
#include <functional>

#include "printport/front/ControllerState.h"

namespace printport {

// Configures every board of a state whose configuration was read, in board
// order, and starts the state's status query thread. 0 on success, else the
// code InitDevice returns (the first failing board's code, or 12 when the
// query thread cannot be started).
// onBoardConfigured (if any) is called after each board's entry went into
// the board states, with its index and result, no lock of the state held.
int InitializeBoards(CControllerState& param, const std::function<void(int nBoard, int nResult)>& onBoardConfigured = {});

// Starts the state's teardown (IsReleasing() turns true) and stops its
// threads; the boards, their links and the waveform records are deleted with
// the state by its owner.
void StopStatusThreads(CControllerState& param);

}  // namespace printport
