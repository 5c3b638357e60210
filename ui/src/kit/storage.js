// Web storage that never throws: a blocked or full storage reads as empty and drops writes.
export function createStorage(win) {
  const store = () => win.localStorage;
  return {
    get(key) {
      try {
        return store().getItem(key);
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        store().setItem(key, String(value));
        return true;
      } catch {
        return false;
      }
    },
    remove(key) {
      try {
        store().removeItem(key);
        return true;
      } catch {
        return false;
      }
    },
    getJSON(key) {
      const raw = this.get(key);
      if (raw === null) return undefined;
      try {
        return JSON.parse(raw);
      } catch {
        return undefined;
      }
    },
    setJSON(key, value) {
      return this.set(key, JSON.stringify(value));
    },
    // Whether a read works at all (a sandboxed frame throws on access).
    readable() {
      try {
        store().getItem('');
        return true;
      } catch {
        return false;
      }
    },
  };
}
