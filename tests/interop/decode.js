// Decodes ASCII RAW lines ("hh:mm:ss.mmm R 09F80100 A7 46 ...", one CAN frame
// each) with canboatjs, a decoder written by others, and prints one JSON object
// per line: every message it decoded ({"pgn", "src", "fields", ...}), and an
// object with "problem" for every warning or error it gave. What was decoded
// is for the caller to judge.
//   node decode.js FILE   decode FILE
//   node decode.js        print the decoder's version; exit status 1 when it cannot be loaded
'use strict'
const fs = require('fs')
const path = require('path')

const installed = path.join(__dirname, 'node_modules', '@canboat', 'canboatjs')
let FromPgn
try {
  ;({ FromPgn } = require(installed))
} catch (error) {
  process.stderr.write(`cannot load ${installed}: ${error.message.split('\n')[0]}\n`)
  process.exit(1)
}
if (process.argv.length < 3) {
  process.stdout.write(`@canboat/canboatjs ${require(path.join(installed, 'package.json')).version}\n`)
  process.exit(0)
}

function print(object) {
  process.stdout.write(JSON.stringify(object) + '\n')
}

const parser = new FromPgn()
let line = ''
parser.on('warning', (pgn, warning) => print({ problem: `warning: ${warning}`, pgn: pgn && pgn.pgn, line }))
parser.on('error', (pgn, error) => print({ problem: `error: ${error}`, pgn: pgn && pgn.pgn, line }))

for (line of fs.readFileSync(process.argv[2], 'utf8').split(/\r?\n/)) {
  if (line.trim() === '') continue
  const decoded = parser.parseString(line)
  if (decoded) print(decoded)
}
