"""The benchmarks' tables: Dorvex's figure beside each other program's and their ratios, then the
goals met or missed and the notes."""


def fmt(value, digits):
    return "-" if value is None else f"{value:,.{digits}f}"


def print_report(rows, goals, notes, others, ratios=None):
    """rows: (label, {program: value}, digits); ratios: the ratio columns' headings, Dorvex's
    figure over each of the others'."""
    ratios = ratios or [f"Dorvex/{other}" for other in others]
    header = ("", "Dorvex", *others, *ratios)
    lines = []
    for label, values, digits in rows:
        cells = [fmt(values.get(name), digits) for name in ("Dorvex", *others)]
        for other in others:
            mine, theirs = values.get("Dorvex"), values.get(other)
            cells.append(fmt(mine / theirs, 2) if mine is not None and theirs else "-")
        lines.append((label, *cells))
    widths = [max(len(row[i]) for row in [header] + lines) for i in range(len(header))]
    out = []
    for row in [header] + lines:
        out.append("  ".join([row[0].ljust(widths[0])] +
                             [c.rjust(w) for c, w in zip(row[1:], widths[1:])]))
        if row is header:
            out.append("-" * len(out[0]))
    print("\n".join(out))
    print()
    for goal, met, detail in goals:
        print(f"{'met   ' if met else 'MISSED'}  {goal}: {detail}")
    print()
    for note in notes:
        print(note)
