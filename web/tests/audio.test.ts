import { describe, expect, it } from 'vitest'
import { audioLabel, clock, isAudio, seekPosition, timeText } from '../src/lib/audio'

describe('sound attachments', () => {
  it.each([
    ['song.mp3', true],
    ['voice.wav', true],
    ['song.MP3', false],
    ['song.mp3.txt', false],
    ['mp3', false],
  ])('%s plays in place: %s', (name, audio) => {
    expect(isAudio(name)).toBe(audio)
  })

  it.each([
    ['song.mp3', 'song'],
    ['a.b.c.wav', 'abc'],
    ['noext', 'noext'],
  ])('%s is labelled %s', (name, label) => {
    expect(audioLabel(name)).toBe(label)
  })

  it('writes times as hours, minutes and seconds', () => {
    expect(clock(205_000)).toBe('0:03:25')
    expect(clock(3_600_999)).toBe('1:00:00')
    expect(clock(-5)).toBe('0:00:00')
    expect(timeText(null, null)).toBe('00:00:00')
    expect(timeText(205_000, null)).toBe('0:03:25')
    expect(timeText(205_000, 5_000)).toBe('0:03:20')
  })

  it('seeks to whole milliseconds within the length', () => {
    expect(seekPosition(0.5, 1001)).toBe(501)
    expect(seekPosition(1.5, 1000)).toBe(1000)
  })
})
