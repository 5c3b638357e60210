// The Tidelist's state (app.state.tidelist): whether the service offers the feed to this user, the
// unseen count, the list of the shown view, the header drop-down and the live stream.
export function createTidelistState() {
  return {
    enabled: false,
    unseen: 0,
    view: 'active',
    items: [],
    loaded: false,
    dropdownOpen: false,
    wired: false,
    dropdown: null,
    outside: null,
    readSeq: 0,
    stream: null,
  };
}

export const feed = (app) => app.state.tidelist;
