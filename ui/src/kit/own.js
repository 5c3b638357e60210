// A module's own record for each page, made at its first use: what a kit or floor module keeps between
// calls lives in the module, not in the page's state.
export function perPage(make) {
  const records = new WeakMap();
  return (app) => {
    let record = records.get(app);
    if (!record) {
      record = make(app);
      records.set(app, record);
    }
    return record;
  };
}
