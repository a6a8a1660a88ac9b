// The handles of one plug-in that are alive: between a successful ulmap_init
// and their ulmap_fini. A plug-in's messaging library and its connection
// state are process-wide, and two components of one process may each hold a
// handle: only the release of the last live handle may end the library.
#pragma once

class live_handles {
public:
  // Whether no handle is alive (the library-wide state belongs to none).
  bool none() const { return m_count == 0; }

  // A handle was handed out.
  void opened() { ++m_count; }

  // A handle was released; whether it was the last one alive.
  bool released()
  {
    if (m_count > 0)
      --m_count;
    return m_count == 0;
  }

private:
  int m_count = 0;
};
