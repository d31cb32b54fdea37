terraform import korvia2_timeperiod.office 'office-hours'
