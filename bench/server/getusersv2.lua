-- The full ladder download.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "teamnamePost=Bench%20Team"
