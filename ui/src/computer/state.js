// The Computer's state (app.state.computer): whether the service offers it to this user, and the
// open session's timers and flags.
export function createComputerState() {
  return {
    enabled: false,
    statusTimer: null,
    keepaliveTimer: null,
    loadTimer: null,
    opened: false,
    autoRetried: false,
    lastUrl: null,
    cssFullscreen: false,
    fsBound: false,
    // Every start and every close takes a new number; replies of an older attempt are dropped.
    attempt: 0,
  };
}

export const computerState = (app) => app.state.computer;
