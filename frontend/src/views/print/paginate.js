// Cuts the rows of a printed document into sheets. `room` is the height a sheet has for rows,
// `heights` the measured height of each row, `headingHeight` that of a group heading and
// `tailHeight` that of the closing block, which follows the last row on the last sheet.
// A heading never ends a sheet: it moves on with the first row of its group. A sheet that goes
// on inside a group starts with a copy of the group's heading marked `continued`.
export function paginate(rows, { room, heights, headingHeight, tailHeight }) {
  const sheets = [[]]
  let used = 0
  let group = null
  const newSheet = (continuing) => {
    sheets.push([])
    used = 0
    if (continuing && group) {
      sheets.at(-1).push({ ...group, key: `${group.key}-${sheets.length}`, continued: true })
      used = headingHeight
    }
  }
  rows.forEach((row, i) => {
    if (row.heading) group = row
    const keptWith = row.heading && i + 1 < rows.length ? heights[i + 1] : 0
    if (sheets.at(-1).length && used + heights[i] + keptWith > room) newSheet(!row.heading)
    sheets.at(-1).push(row)
    used += heights[i]
  })
  if (used + tailHeight <= room) return sheets

  // The closing block takes the last row along rather than stand alone on its sheet,
  // unless that would leave the sheet without a row.
  const sheet = sheets.at(-1)
  const last = sheet.length - 1
  const from = sheet[last - 1]?.heading && !sheet[last - 1].continued ? last - 1 : last
  if (sheet.slice(0, from).some((row) => !row.heading)) {
    const moved = sheet.splice(from)
    newSheet(!moved[0].heading)
    sheets.at(-1).push(...moved)
  } else {
    newSheet(false)
  }
  return sheets
}
