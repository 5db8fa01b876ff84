// Reading a View as the program sends it: any field may be missing or of another type.

export const EMPTY_VIEW = Object.freeze({ Query: '', Rows: null, SelectedID: '', Searching: false, Spinner: false });

export function str(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

export function rowsOf(view) {
  return Array.isArray(view.Rows) ? view.Rows : [];
}

export function selectedRow(view) {
  const id = str(view.SelectedID);
  return rowsOf(view).find((r) => r && str(r.ID) === id) ?? null;
}
