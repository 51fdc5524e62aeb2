The release of the dam: none until 13:00, then 6 m3/s.
NIVRA_TS
release
ABSOLUTE
2024 6 15 12 0 0.0
2024 6 15 12 59 0.0
2024 6 15 13 0 6.0
2024 6 15 17 0 6.0
END_TS
