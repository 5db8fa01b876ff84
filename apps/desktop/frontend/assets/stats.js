// Usage statistics of one visit (the life of the page). For now the page only
// counts; sending to the collector comes with the visit handling.

export function createStats() {
  const visit = { queriesRun: 0, resultsOpened: 0 };
  return {
    visit,
    // A query began: the field went from blank to non-blank.
    countQuery() {
      visit.queriesRun += 1;
    },
    // Enter on a row; `kind` is its renderer hint, or "row".
    resultOpened(kind) {
      visit.resultsOpened += 1;
      this.record('result_open', { kind });
    },
    // Named events are recorded only once a visit has started; none starts yet.
    record() {},
  };
}
