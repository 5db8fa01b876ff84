// Reading a View as the program sends it: any field may be missing or of another type.

export const EMPTY_VIEW = Object.freeze({ Query: '', Rows: null, SelectedID: '', Searching: false, Spinner: false });

export function str(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

export function rowsOf(view) {
  return Array.isArray(view.Rows) ? view.Rows : [];
}

// Whether `view` is the launcher starting afresh (it was hidden) since a View of `generation`
// that showed the row `rowID`: a new search of no text, in no mode, without that row.
export function isFreshStart(view, generation, rowID) {
  return (
    typeof view.Generation === 'number' &&
    view.Generation !== generation &&
    str(view.Query) === '' &&
    !view.Mode &&
    !rowsOf(view).some((r) => r && str(r.ID) === rowID)
  );
}

export function selectedRow(view) {
  const id = str(view.SelectedID);
  return rowsOf(view).find((r) => r && str(r.ID) === id) ?? null;
}
