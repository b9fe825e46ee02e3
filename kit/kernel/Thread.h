// Thread priorities. Real-time scheduling is a wish: without the right it quietly stays normal.
#pragma once

// Asks for SCHED_FIFO at a priority from 1 (lowest) to 99 for the calling thread.
// Returns false when the system refuses.
bool SetCurrentThreadRealtime(int priority);
