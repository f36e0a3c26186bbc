// Decodes NMEA 0183 sentences with parsers written by others and compares
// what they read with what the sentence should say.
//
// Input, one JSON object a line: {"sentence": "$ZQGLL,...*hh", "expect": {...}}
// with the quantities in the units of the NMEA 2000 fields (degrees of
// latitude and longitude, radians, m, m/s, K, Pa, %, seconds since midnight,
// days since 1970, minutes of local offset). A quantity is a value, null for
// "unknown: the field must be empty", or {"oneOf": [...]} when any of those
// values will do. A quantity the input does not name is not compared.
//
// Which parser reads which sentence:
//   nmea-simple:                APB DBT DTM GGA GLL GSA GSV HDG MWV RMC VHW VTG ZDA
//   @signalk/nmea0183-signalk:  DPT MDA MTW MWD RMB ROT RSA VDR VLW XTE
// (nmea-simple knows no other of the sentences the gateway builds).
//
// Each value must be within one step of its NMEA 2000 field plus the
// rounding of the sentence's printed digits (STEPS below).
//
// Output: one JSON line per problem {"problem", "sentence", ...}, then
// {"checked": {TYPE: sentences}, "compared": values, "unjudged": {TYPE: sentences}}.
//   node check_n0183.js FILE   check FILE
//   node check_n0183.js        print the parsers' versions; exit status 1 when one cannot be loaded
'use strict'
const fs = require('fs')
const path = require('path')

const modules = path.join(__dirname, 'node_modules')
let nmea, SignalK
try {
  nmea = require(path.join(modules, 'nmea-simple'))
  SignalK = require(path.join(modules, '@signalk', 'nmea0183-signalk'))
} catch (error) {
  process.stderr.write(`cannot load the NMEA 0183 parsers from ${modules}: ${error.message.split('\n')[0]}\n`)
  process.exit(1)
}
if (process.argv.length < 3) {
  const version = (name) => `${name} ${require(path.join(modules, name, 'package.json')).version}`
  process.stdout.write(`${version('nmea-simple')}, ${version('@signalk/nmea0183-signalk')}\n`)
  process.exit(0)
}

const Deg = Math.PI / 180
const Knot = 1852 / 3600
const Nm = 1852
const Feet = 0.3048
const Fathom = 1.8288
const InHg = 3386.389
const Bar = 1e5

// [one step of the NMEA 2000 field, half a unit of the last printed digit].
const Angle = [1e-4, 0.005 * Deg]
const Position = [1e-7, 0.00005 / 60]
const Speed = [0.01, 0.005] // knots and m/s to two decimals
const Temperature = [0.01, 0.005]
const Dop = [0.01, 0.005]
const NauticalMiles = [0.01, 0.005 * Nm]
const Exact = [0, 0]
const STEPS = {
  latitude: Position,
  longitude: Position,
  destinationLatitude: Position,
  destinationLongitude: Position,
  deltaLatitude: Position,
  deltaLongitude: Position,
  time: [1e-4, 0.005],
  date: Exact,
  localOffset: Exact,
  cogTrue: Angle,
  cogMagnetic: Angle,
  headingSensor: Angle,
  headingMagnetic: Angle,
  headingTrue: Angle,
  deviation: Angle,
  variation: Angle,
  mwvAngle: Angle,
  windDirectionTrue: Angle,
  windDirectionMagnetic: Angle,
  setTrue: Angle,
  setMagnetic: Angle,
  originToDestinationTrue: Angle,
  originToDestinationMagnetic: Angle,
  bearingToDestinationTrue: Angle,
  bearingToDestinationMagnetic: Angle,
  headingToSteerTrue: Angle,
  headingToSteerMagnetic: Angle,
  starboardRudder: Angle,
  sog: Speed,
  waterSpeed: Speed,
  windSpeed: Speed,
  windSpeedTrue: Speed,
  drift: Speed,
  closingVelocity: Speed,
  depth: [0.01, 0.005 * Fathom],
  depthOffset: [0.001, 0.005],
  waterTemperature: Temperature,
  airTemperature: Temperature,
  pressure: [100, 0.0005 * Bar],
  humidity: [0.004, 0.005],
  rateOfTurn: [3.125e-8, (0.005 * Deg) / 60],
  xte: NauticalMiles,
  distanceToDestination: NauticalMiles,
  logTotal: [1, 0.005 * Nm],
  logTrip: [1, 0.005 * Nm],
  hdop: Dop,
  pdop: Dop,
  vdop: Dop,
  altitude: [1e-6, 0.005],
  geoidalSeparation: [0.01, 0.005],
  differentialAge: [0.01, 0.005],
  deltaAltitude: [0.01, 0.005],
  elevation: [1e-4, 0.5 * Deg],
  azimuth: [1e-4, 0.5 * Deg],
  snr: [0.01, 0.5],
}
const ANGLES = new Set(Object.keys(STEPS).filter((q) => STEPS[q] === Angle))

// A parser that reads an empty field as a number, or cannot tell it from a
// value: a decoded value there is not held against an unknown expected one.
const LENIENT = new Set([
  'GLL.time', // nmea-simple: midnight
  'VTG.cogMagnetic', // nmea-simple: 0
  'MDA.pressure', // signalk: 0 for every empty field of MDA
  'MDA.airTemperature',
  'MDA.waterTemperature',
  'MDA.humidity',
  'MDA.windDirectionTrue',
  'MDA.windDirectionMagnetic',
  'MDA.windSpeedTrue',
  'VDR.setMagnetic', // signalk: 0
  'XTE.steer', // signalk: a signed error, an empty direction is "R"
  'RMB.steer',
])

// ---- time and date of an ISO text (UTC)
function secondsOfDay(iso) {
  const t = new Date(iso)
  return t.getUTCHours() * 3600 + t.getUTCMinutes() * 60 + t.getUTCSeconds() + t.getUTCMilliseconds() / 1000
}
function daysSince1970(iso) {
  return Math.floor(new Date(iso).getTime() / 86400000)
}
const eastWest = (value, side) => (value == null ? null : (side === 'W' ? -value : value) * Deg)
const orNull = (value, scale = 1) => (value == null || value === '' ? null : value * scale)
// A bearing with its T/M letter.
const bearing = (name, value, type) => (value == null ? [] : [[name + (type === 'M' ? 'Magnetic' : 'True'), value * Deg]])

// ---- nmea-simple: [quantity, value] pairs of a packet
const GGA_METHODS = { none: 0, fix: 1, delta: 2, pps: 3, rtk: 4, frtk: 5, estimated: 6, manual: 7, simulation: 8 }
const FIX_MODES = { none: 1, '2D': 2, '3D': 3 }
const SPEED_UNITS = { M: 1, N: Knot, K: 1 / 3.6 }
const SIMPLE = {
  APB: (p) => [
    ['xteValid', p.status1],
    ['xteValid', p.status2],
    ['xte', orNull(p.xteMagn, p.xteUnit === 'K' ? 1000 : Nm)],
    ['steer', p.steerDir || null],
    ['arrived', p.arrivalCircleStatus === 'A'],
    ['perpendicular', p.arrivalPerpendicularStatus === 'A'],
    ...bearing('originToDestination', p.bearingOrig2Dest, p.bearingOrig2DestType),
    ['destinationId', p.waypoint === '' ? null : Number(p.waypoint)],
    ...bearing('bearingToDestination', p.bearing2Dest, p.bearingDestType),
    ...bearing('headingToSteer', p.heading2steer, p.headingDestType),
  ],
  DBT: (p) => [
    ['depth', orNull(p.depthMeters)],
    ['depth', orNull(p.depthFeet, Feet)],
    ['depth', orNull(p.depthFathoms, Fathom)],
  ],
  DTM: (p) => [
    ['localDatum', p.datumCode + (p.datumSubcode || '')],
    ['deltaLatitude', p.offsetLatitude],
    ['deltaLongitude', p.offsetLongitude],
    ['deltaAltitude', p.offsetAltitudeMeters],
    ['referenceDatum', p.datumName],
  ],
  GGA: (p) => [
    ['time', secondsOfDay(p.time)],
    ['latitude', p.latitude],
    ['longitude', p.longitude],
    ['gnssMethod', GGA_METHODS[p.fixType]],
    ['satellites', p.satellitesInView],
    ['hdop', p.horizontalDilution],
    ['altitude', p.altitudeMeters],
    ['geoidalSeparation', p.geoidalSeperation],
    ['differentialAge', p.differentialAge],
    ['differentialStation', p.differentialRefStn === '' ? null : Number(p.differentialRefStn)],
  ],
  GLL: (p) => [
    ['time', secondsOfDay(p.time)],
    ['latitude', p.latitude],
    ['longitude', p.longitude],
  ],
  GSA: (p) => [
    ['gsaMode', p.selectionMode === 'automatic' ? 'A' : 'M'],
    ['fixMode', FIX_MODES[p.fixMode] ?? null],
    ['usedPrns', p.satellites],
    ['pdop', p.PDOP],
    ['hdop', p.HDOP],
    ['vdop', p.VDOP],
  ],
  GSV: (p) => [
    ['satellitesInViewCount', p.satellitesInView],
    ...p.satellites.map((s) => [
      'satellite',
      { prn: s.prnNumber, elevation: s.elevationDegrees * Deg, azimuth: s.azimuthTrue * Deg, snr: s.SNRdB },
    ]),
  ],
  HDG: (p) => [
    ['headingSensor', orNull(p.heading, Deg)],
    ['deviation', eastWest(p.deviation, p.deviationDirection)],
    ['variation', eastWest(p.variation, p.variationDirection)],
  ],
  MWV: (p) => [
    ['mwvReference', p.reference === 'relative' ? 'R' : 'T'],
    ['mwvAngle', orNull(p.windAngle, Deg)],
    ['windSpeed', orNull(p.speed, SPEED_UNITS[p.units])],
  ],
  RMC: (p) => [
    ['time', secondsOfDay(p.datetime)],
    ['date', daysSince1970(p.datetime)],
    ['latitude', p.latitude],
    ['longitude', p.longitude],
    ['sog', orNull(p.speedKnots, Knot)],
    ['cogTrue', orNull(p.trackTrue, Deg)],
    ['variation', eastWest(p.variation, p.variationPole)],
  ],
  VHW: (p) => [
    ['headingTrue', orNull(p.degreesTrue, Deg)],
    ['headingMagnetic', orNull(p.degreesMagnetic, Deg)],
    ['waterSpeed', orNull(p.speedKnots, Knot)],
    ['waterSpeed', orNull(p.speedKmph, 1 / 3.6)],
  ],
  VTG: (p) => [
    ['cogTrue', orNull(p.trackTrue, Deg)],
    ['cogMagnetic', orNull(p.trackMagnetic, Deg)],
    ['sog', orNull(p.speedKnots, Knot)],
    ['sog', orNull(p.speedKmph, 1 / 3.6)],
  ],
  ZDA: (p) => [
    ['time', secondsOfDay(p.datetime)],
    ['date', daysSince1970(p.datetime)],
    ['localOffset', p.localZoneHours < 0 ? p.localZoneHours * 60 - p.localZoneMinutes : p.localZoneHours * 60 + p.localZoneMinutes],
  ],
}

// ---- signalk: [quantity, value] pairs from the delta's paths
const byPath = (values, name) => values.filter((v) => v.path === name).map((v) => v.value)
const each = (quantity, list, scale = 1) => list.map((v) => [quantity, v == null ? null : v * scale])
const steerOf = (xte) => (xte > 0 ? 'L' : 'R') // signalk: left of the track to steer is positive
const SIGNALK = {
  DPT: (v) => [
    ...each('depth', byPath(v, 'environment.depth.belowTransducer')),
    ...each('depthOffset', byPath(v, 'environment.depth.surfaceToTransducer')),
    ...each('depthOffset', byPath(v, 'environment.depth.transducerToKeel'), -1),
  ],
  MDA: (v) => [
    ...each('pressure', byPath(v, 'environment.outside.pressure')),
    ...each('airTemperature', byPath(v, 'environment.outside.temperature')),
    ...each('waterTemperature', byPath(v, 'environment.water.temperature')),
    ...each('humidity', byPath(v, 'environment.outside.humidity'), 100),
    ...each('windDirectionTrue', byPath(v, 'environment.wind.directionTrue')),
    ...each('windDirectionMagnetic', byPath(v, 'environment.wind.directionMagnetic')),
    ...each('windSpeedTrue', byPath(v, 'environment.wind.speedOverGround')),
  ],
  MTW: (v) => each('waterTemperature', byPath(v, 'environment.water.temperature')),
  MWD: (v) => [
    ...each('windDirectionTrue', byPath(v, 'environment.wind.directionTrue')),
    ...each('windDirectionMagnetic', byPath(v, 'environment.wind.directionMagnetic')),
    ...each('windSpeedTrue', byPath(v, 'environment.wind.speedTrue')),
  ],
  RMB: (v) => {
    const next = 'navigation.courseRhumbline.nextPoint.'
    const position = byPath(v, next + 'position')
    const xte = byPath(v, 'navigation.courseRhumbline.crossTrackError')
    return [
      ...position.map((p) => ['destinationLatitude', p.latitude]),
      ...position.map((p) => ['destinationLongitude', p.longitude]),
      ...each('bearingToDestinationTrue', byPath(v, next + 'bearingTrue')),
      ...each('closingVelocity', byPath(v, next + 'velocityMadeGood')),
      ...each('distanceToDestination', byPath(v, next + 'distance')),
      ...xte.map((x) => ['xte', Math.abs(x)]),
      ...xte.map((x) => ['steer', steerOf(x)]),
      ...byPath(v, next + 'ID').map((id) => ['destinationId', Number(id)]),
      ...byPath(v, 'navigation.courseRhumbline.previousPoint.ID').map((id) => ['originId', Number(id)]),
    ]
  },
  ROT: (v) => each('rateOfTurn', byPath(v, 'navigation.rateOfTurn')),
  RSA: (v) => each('starboardRudder', byPath(v, 'steering.rudderAngle')),
  VDR: (v) =>
    byPath(v, 'environment.current').flatMap((c) => [
      ['setTrue', c.setTrue],
      ['setMagnetic', c.setMagnetic],
      ['drift', c.drift],
    ]),
  VLW: (v) => [...each('logTotal', byPath(v, 'navigation.log')), ...each('logTrip', byPath(v, 'navigation.trip.log'))],
  XTE: (v) => {
    const xte = byPath(v, 'navigation.courseRhumbline.crossTrackError')
    return [...xte.map((x) => ['xte', Math.abs(x)]), ...xte.map((x) => ['steer', steerOf(x)])]
  },
}

// signalk throws on an RMB whose empty fields at the end are left out, as
// the gateway leaves them: they are put back (with the checksum made anew)
// before it reads one. Nothing else of the sentence changes.
const SIGNALK_FIELDS = { RMB: 13 }
function withAllFields(sentence, type) {
  const body = sentence.slice(1, sentence.indexOf('*'))
  const missing = (SIGNALK_FIELDS[type] || 0) - (body.split(',').length - 1)
  if (missing <= 0) return sentence
  const padded = body + ','.repeat(missing)
  let sum = 0
  for (const c of padded) sum ^= c.charCodeAt(0)
  return `$${padded}*${sum.toString(16).toUpperCase().padStart(2, '0')}`
}

// Sentences a parser throws on although the empty fields are allowed: such
// a sentence is counted, not judged.
const field = (sentence, n) => sentence.split('*')[0].split(',')[n] || ''
const UNREADABLE = {
  RMB: (s) => field(s, 6) === '', // signalk: an RMB without the destination's position
  RMC: (s) => field(s, 1) === '' || field(s, 9) === '', // nmea-simple: an RMC without time or date
}

// The pairs a sentence decodes to, or throws what the parser said.
function decode(sentence, type) {
  if (SIMPLE[type]) {
    const packet = nmea.parseNmeaSentence(sentence)
    if (!packet.chxOk) throw new Error('checksum refused')
    return SIMPLE[type](packet)
  }
  if (SIGNALK[type]) {
    const delta = new SignalK().parse(withAllFields(sentence, type))
    if (delta == null) throw new Error('nothing decoded')
    return SIGNALK[type](delta.updates.flatMap((u) => u.values))
  }
  throw new Error('no parser for this sentence type')
}

function close(quantity, expected, decoded) {
  if (typeof expected !== 'number' || typeof decoded !== 'number') {
    return JSON.stringify(expected) === JSON.stringify(decoded)
  }
  const [step, printed] = STEPS[quantity] || Exact
  let difference = decoded - expected
  // around the circle: 359.99 degrees is next to 0
  if (ANGLES.has(quantity)) difference = ((((difference + Math.PI) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)) - Math.PI
  return Math.abs(difference) <= (step + printed) * (1 + 1e-9) + 1e-12
}

const problems = []
const checked = {}
const unjudged = {}
let compared = 0
function problem(what, sentence, details = {}) {
  problems.push({ problem: what, sentence, ...details })
}

// One decoded satellite of GSV against the one of the same PRN.
function checkSatellite(sentence, satellite, expected) {
  const mine = (expected || []).find((s) => s.prn === satellite.prn)
  if (!mine) return problem('a satellite no message gave', sentence, { decoded: satellite })
  for (const q of ['elevation', 'azimuth', 'snr']) {
    compared++
    if (!close(q, mine[q], satellite[q])) problem(`satellite ${satellite.prn} ${q}`, sentence, { expected: mine[q], decoded: satellite[q] })
  }
}

for (const line of fs.readFileSync(process.argv[2], 'utf8').split(/\r?\n/)) {
  if (line.trim() === '') continue
  const { sentence, expect } = JSON.parse(line)
  const type = sentence.slice(3, 6)
  if (UNREADABLE[type] && UNREADABLE[type](sentence)) {
    unjudged[type] = (unjudged[type] || 0) + 1
    continue
  }
  let pairs
  try {
    pairs = decode(sentence, type)
  } catch (error) {
    problem(`not decoded: ${error.message}`, sentence)
    continue
  }
  checked[type] = (checked[type] || 0) + 1
  for (const [quantity, decoded] of pairs) {
    if (quantity === 'satellite') {
      checkSatellite(sentence, decoded, expect.satellitesInView)
      continue
    }
    if (quantity === 'satellitesInViewCount') {
      if (expect.satellitesInView !== undefined) {
        compared++
        if (decoded !== expect.satellitesInView.length) problem('satellites in view', sentence, { expected: expect.satellitesInView.length, decoded })
      }
      continue
    }
    if (!(quantity in expect)) continue
    const expected = expect[quantity]
    const missing = decoded == null || (typeof decoded === 'number' && Number.isNaN(decoded))
    if (expected === null) {
      if (!missing && !LENIENT.has(`${type}.${quantity}`)) problem(`${quantity}: a value where none is known`, sentence, { decoded })
      continue
    }
    compared++
    if (missing) {
      problem(`${quantity}: not decoded`, sentence, { expected })
      continue
    }
    const candidates = expected !== null && typeof expected === 'object' && 'oneOf' in expected ? expected.oneOf : [expected]
    if (!candidates.some((c) => close(quantity, c, decoded))) {
      problem(`${quantity}: off`, sentence, { expected, decoded })
    }
  }
}
for (const p of problems) process.stdout.write(JSON.stringify(p) + '\n')
process.stdout.write(JSON.stringify({ checked, compared, unjudged }) + '\n')
